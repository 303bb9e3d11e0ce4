#pragma once

#include <filesystem>
#include <functional>

#include "client_settings/settings.hpp"
#include "client_settings/settings_files.hpp"
#include "client_settings/settings_lock.hpp"
#include "platform/error.hpp"

namespace tavren::client_settings {

// The detail of the error when the settings cannot be laid out as JSON.
struct InvalidSettingsData {};

// One change applied in memory during a locked update; it cannot fail.
using SettingsChange = std::function<void(Settings&)>;

// One locked read-modify-write of the current settings file. A file that exists but
// cannot be read fails the update and is left alone; one that is not valid is copied
// aside (client.json.invalid-<UTC time>) before the update starts from the defaults.
Status update_client_settings(const SettingsChange& change, const SettingsEnv& env = {});

// Writes the file through a temporary file renamed over it, while `lock` is held; fails,
// leaving the file as it was, when the lock was taken over meanwhile or the file is
// read-only.
Status write_client_settings(const std::filesystem::path& path, const Settings& settings,
                             const SettingsLock& lock, const SettingsEnv& env = {});

// Deletes client.json*.tmp files beside `path` that are more than an hour old.
void sweep_temporary_files(const std::filesystem::path& path, const SettingsEnv& env = {});

}  // namespace tavren::client_settings
