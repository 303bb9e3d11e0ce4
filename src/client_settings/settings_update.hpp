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

// What an update does with a current file that is not valid.
enum class InvalidFile {
  CopyAside,  // kept as client.json.invalid-<UTC time>; the update starts from the defaults
  Refuse,     // the update fails and the file is left as it is
};

// One locked read-modify-write of the current settings file. A file that exists but
// cannot be read fails the update and is left alone; one that is not valid is treated as
// `invalid` says.
Status update_client_settings(const SettingsChange& change, const SettingsEnv& env = {},
                              InvalidFile invalid = InvalidFile::CopyAside);

// Writes the file through a temporary file renamed over it, while `lock` is held; fails,
// leaving the file as it was, when the lock was taken over meanwhile or the file is
// read-only.
Status write_client_settings(const std::filesystem::path& path, const Settings& settings,
                             const SettingsLock& lock, const SettingsEnv& env = {});

// Deletes client.json*.tmp files beside `path` that are more than an hour old.
void sweep_temporary_files(const std::filesystem::path& path, const SettingsEnv& env = {});

}  // namespace tavren::client_settings
