#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "env/settings_file.hpp"
#include "platform/mutex.hpp"
#include "platform/text.hpp"

namespace tavren::env {

// The lookup of tunable settings: the environment under the name, then under the older
// VESK_ name, then the machine settings file. The file is loaded once, at the first
// lookup; the environment is read afresh every time. Safe to use from any thread.
class SettingsLookup {
 public:
  SettingsLookup() = default;
  SettingsLookup(const SettingsLookup&) = delete;
  SettingsLookup& operator=(const SettingsLookup&) = delete;

  std::optional<std::string> read(std::string_view name);
  std::optional<platform::NativeString> read_os(std::string_view name);

  // The once-per-name reports of the lookup.
  void note_setting_from_file(std::string_view name, const std::filesystem::path& path);
  void warn_legacy_setting_name(std::string_view legacy, std::string_view name);

  const SettingsOverlay& overlay();

 private:
  // The file's value for `name`, noted once per name.
  std::optional<std::string> from_file(std::string_view name);

  std::once_flag loaded_;
  SettingsOverlay overlay_;
  platform::Mutex warned_mutex_;
  std::unordered_set<std::string> warned_ TAVREN_GUARDED_BY(warned_mutex_);
  platform::Mutex noted_mutex_;
  std::unordered_set<std::string> noted_ TAVREN_GUARDED_BY(noted_mutex_);
};

// The process-wide lookup behind the free functions.
SettingsLookup& process_settings();

std::optional<std::string> read_setting(std::string_view name);
std::optional<platform::NativeString> read_setting_os(std::string_view name);
void note_setting_from_file(std::string_view name, const std::filesystem::path& path);
void warn_legacy_setting_name(std::string_view legacy, std::string_view name);

// "VESK_" followed by the rest of a name that begins "TAVREN_"; nothing otherwise.
std::optional<std::string> legacy_setting_name(std::string_view name);

}  // namespace tavren::env
