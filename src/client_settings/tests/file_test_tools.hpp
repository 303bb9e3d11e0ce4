#pragma once

// What the settings file tests share: a pause that moves a manual clock, and file ageing.

#include <chrono>
#include <filesystem>

#include "client_settings/settings_files.hpp"
#include "platform/clock.hpp"

namespace tavren::client_settings::test_tools {

// Pauses that move a manual clock instead of sleeping.
class ClockSleeper final : public Sleeper {
 public:
  explicit ClockSleeper(platform::ManualClock& clock) : clock_(clock) {}
  void sleep_for(std::chrono::milliseconds length) const override { clock_.advance(length); }

 private:
  platform::ManualClock& clock_;
};

// Ages a file's last modification by `ago` (into the future when negative).
inline void age(const std::filesystem::path& path, std::chrono::seconds ago) {
  std::filesystem::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - ago));
}

}  // namespace tavren::client_settings::test_tools
