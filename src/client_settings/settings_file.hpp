#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "client_settings/settings.hpp"
#include "client_settings/settings_files.hpp"
#include "env/log_targets.hpp"

namespace tavren::client_settings {

inline constexpr std::string_view kLogTarget = log::kClientSettingsTarget;
inline constexpr std::string_view kUnreadableWarning =
    "client settings could not be read; using defaults. Delete the file to reset it.";

// <roaming app data>/tavren/client.json, or nothing when that folder is unknown.
std::optional<std::filesystem::path> client_settings_path();
// The older <roaming app data>/vesk/client.json.
std::optional<std::filesystem::path> legacy_client_settings_path();

// The settings as a reader sees them, without a lock: the current file, else the older
// one, else the defaults. Never fails.
Settings load_client_settings(const SettingsEnv& env = {});

// One file; defaults when it cannot be read, with a warning when it is not valid.
Settings read_client_settings(const std::filesystem::path& path, const SettingsEnv& env = {});

}  // namespace tavren::client_settings
