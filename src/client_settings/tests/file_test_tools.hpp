#pragma once

// What the settings file tests share: a pause that moves a manual clock, and file ageing.

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "client_settings/settings_files.hpp"
#include "platform/clock.hpp"

namespace tavren::client_settings::test_tools {

// Pauses that move a manual clock instead of sleeping, each by at least `at_least`: where
// every look at the lock costs real file operations, fewer and longer pauses make the same
// wait.
class ClockSleeper final : public Sleeper {
 public:
  explicit ClockSleeper(platform::ManualClock& clock,
                        std::chrono::milliseconds at_least = std::chrono::milliseconds(0))
      : clock_(clock), at_least_(at_least) {}
  void sleep_for(std::chrono::milliseconds length) const override {
    clock_.advance(std::max(length, at_least_));
  }

 private:
  platform::ManualClock& clock_;
  std::chrono::milliseconds at_least_;
};

// Ages a file's last modification by `ago` (into the future when negative).
inline void age(const std::filesystem::path& path, std::chrono::seconds ago) {
  std::filesystem::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - ago));
}

}  // namespace tavren::client_settings::test_tools
