#pragma once

#include <chrono>
#include <filesystem>

#include "client_settings/settings_files.hpp"
#include "platform/error.hpp"
#include "platform/file_info.hpp"
#include "platform/files.hpp"

namespace tavren::client_settings {

inline constexpr std::chrono::seconds kLockWait{5};
inline constexpr std::chrono::seconds kLockAbandonedAfter{10};
inline constexpr std::string_view kLockBusyText = "another client holds the settings lock";

// The detail of the error when the lock stayed taken for the whole wait.
struct LockBusy {};
// The detail of the error when the lock file was taken over while it was held.
struct LockLost {};

// Holding the settings lock: the lock file exists while this lives. The lock file also
// stays open with an OS lock on it, which tells waiters that its holder still runs
// however old the file is.
class SettingsLock {
 public:
  SettingsLock(std::filesystem::path lock_path, platform::File file, platform::FileInfo created,
               const SettingsFiles& files)
      : path_(std::move(lock_path)), file_(std::move(file)), created_(created), files_(&files) {}
  SettingsLock(SettingsLock&& other) noexcept;
  SettingsLock& operator=(SettingsLock&&) = delete;
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;
  ~SettingsLock();

  const std::filesystem::path& path() const { return path_; }

  // Fails when the lock file is no longer the one this lock created: another client took
  // it over, and writing now would overwrite what that client wrote.
  Status confirm_held() const;

 private:
  friend void release_settings_lock(SettingsLock& lock);
  std::filesystem::path path_;  // empty once released
  platform::File file_;
  platform::FileInfo created_;
  const SettingsFiles* files_;
};

// client.json.lock beside client.json.
std::filesystem::path settings_lock_path(const std::filesystem::path& settings_path);

Result<SettingsLock> lock_client_settings(const std::filesystem::path& settings_path,
                                          const SettingsEnv& env = {});

// Creates the lock file exclusively, waiting up to five seconds; a lock file more than
// ten seconds old whose creator no longer holds its OS lock was abandoned and is taken over.
Result<SettingsLock> acquire_settings_lock(const std::filesystem::path& lock_path,
                                           const SettingsEnv& env = {});

// Deletes the lock file if it is still this lock's own, ignoring failure; what a lock does
// when it goes away.
void release_settings_lock(SettingsLock& lock);

}  // namespace tavren::client_settings
