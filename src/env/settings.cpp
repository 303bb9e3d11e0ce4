/*
 * Looks a setting up in the process environment, then there under its old name, then in the
 * machine settings file, and takes the first that has it. The file is loaded once per lookup
 * object. Use of an old name or of a file value is logged once per name. The free functions share
 * one process-wide lookup, and with it the loaded file and the record of what was already logged.
 */
#include "env/settings.hpp"

#include <fmt/format.h>

#include "env/log.hpp"
#include "platform/environment.hpp"

namespace tavren::env {
namespace {

constexpr std::string_view kPrefix = "TAVREN_";

}  // namespace

// "TAVREN_LOG" becomes "VESK_LOG"; a name without the prefix has no old form, so its lookup goes
// from the environment straight to the file.
std::optional<std::string> legacy_setting_name(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  return fmt::format("VESK_{}", name.substr(kPrefix.size()));
}

const SettingsOverlay& SettingsLookup::overlay() {
  // Threads that arrive during the first load wait for it, and later calls only read the result,
  // so no lock is needed. If the load throws, the next call tries again.
  std::call_once(loaded_, [this] { overlay_ = load_machine_settings(); });
  return overlay_;
}

std::optional<std::string> SettingsLookup::read(std::string_view name) {
  // The result is dropped on purpose: the call makes the file load at the first read, even when
  // the environment answers.
  overlay();
  // A value that is not valid Unicode counts as absent here; read_os takes it.
  if (auto value = platform::env_text(name)) return value;
  if (auto legacy = legacy_setting_name(name)) {
    if (auto value = platform::env_text(*legacy)) {
      warn_legacy_setting_name(*legacy, name);
      return value;
    }
  }
  return from_file(name);
}

std::optional<platform::NativeString> SettingsLookup::read_os(std::string_view name) {
  overlay();
  // A value under the new name that is not valid Unicode wins here, whereas read goes on to the
  // old name.
  if (auto value = platform::env_native(name)) return value;
  if (auto legacy = legacy_setting_name(name)) {
    if (auto value = platform::env_native(*legacy)) {
      warn_legacy_setting_name(*legacy, name);
      return value;
    }
  }
  // File text is UTF-8, which is already this machine's native form.
  return from_file(name);
}

std::optional<std::string> SettingsLookup::from_file(std::string_view name) {
  const SettingsOverlay& file = overlay();
  auto it = file.values.find(std::string(name));
  if (it == file.values.end()) return std::nullopt;
  note_setting_from_file(name, file.path);
  return it->second;
}

void SettingsLookup::note_setting_from_file(std::string_view name,
                                            const std::filesystem::path& path) {
  platform::MutexLock lock(noted_mutex_);
  // Checking and marking the name are one step under the lock, so two threads cannot both log it.
  if (!noted_.emplace(name).second) return;
  log::info(log::kEnvTarget, fmt::format("settings: {} comes from the settings file", name),
            {{"setting", name}, {"path", path}});
}

void SettingsLookup::warn_legacy_setting_name(std::string_view legacy, std::string_view name) {
  platform::MutexLock lock(warned_mutex_);
  // Keyed by the old name, in a set and under a lock apart from those of the file notes.
  if (!warned_.emplace(legacy).second) return;
  const std::string gap(14, ' ');
  log::warn(log::kEnvTarget,
            fmt::format("env: {} still works and was used, but it is the old name -- rename{}it "
                        "to {}. Both are read while the rename settles; the new name{}wins if you "
                        "set both",
                        legacy, gap, name, gap),
            {{"legacy", legacy}, {"current", name}});
}

// Built at first use, which the language makes safe when several threads get here together.
SettingsLookup& process_settings() {
  static SettingsLookup lookup;
  return lookup;
}

std::optional<std::string> read_setting(std::string_view name) {
  return process_settings().read(name);
}

std::optional<platform::NativeString> read_setting_os(std::string_view name) {
  return process_settings().read_os(name);
}

void note_setting_from_file(std::string_view name, const std::filesystem::path& path) {
  process_settings().note_setting_from_file(name, path);
}

void warn_legacy_setting_name(std::string_view legacy, std::string_view name) {
  process_settings().warn_legacy_setting_name(legacy, name);
}

}  // namespace tavren::env
