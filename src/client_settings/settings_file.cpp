/*
 * Finds and reads client.json without taking a lock. Loading picks the current path or the older
 * one by which file exists, then reading turns its bytes into a Settings. Failures end in default
 * settings, so a caller cannot tell them from a file that sets nothing.
 */
#include "client_settings/settings_file.hpp"

#include "client_settings/settings_json.hpp"
#include "env/log.hpp"
#include "platform/folders.hpp"

namespace tavren::client_settings {
namespace {

std::optional<std::filesystem::path> settings_in(std::string_view folder) {
  auto base = platform::roaming_app_data_dir();
  if (!base) return std::nullopt;
  return *base / folder / "client.json";
}

}  // namespace

std::optional<std::filesystem::path> client_settings_path() {
  return settings_in("tavren");
}

std::optional<std::filesystem::path> legacy_client_settings_path() {
  return settings_in("vesk");
}

Settings load_client_settings(const SettingsEnv& env) {
  auto current = client_settings_path();
  if (!current) return {};
  // Presence alone decides: a current file that exists but does not parse gives defaults, not the
  // older file's settings.
  if (env.files.info(*current)) return read_client_settings(*current, env);
  auto legacy = legacy_client_settings_path();
  if (legacy && env.files.info(*legacy)) return read_client_settings(*legacy, env);
  return {};
}

Settings read_client_settings(const std::filesystem::path& path, const SettingsEnv& env) {
  auto bytes = env.files.read(path);
  // A failed read gives defaults silently; only text that does not parse is logged.
  if (!bytes) return {};
  auto settings = parse_client_settings_json(*bytes);
  if (!settings) {
    log::warn(kLogTarget, std::string(kUnreadableWarning),
              {{"path", path}, {"error", settings.error().full()}});
    return {};
  }
  return std::move(settings).value();
}

}  // namespace tavren::client_settings
