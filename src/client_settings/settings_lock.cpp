#include "client_settings/settings_lock.hpp"

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "client_settings/settings_file.hpp"
#include "env/log.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/native_path.hpp"
#include "platform/process.hpp"

namespace tavren::client_settings {
namespace {

constexpr std::string_view kStealWarning =
    "stealing an abandoned settings lock; a client was probably killed";
constexpr std::string_view kLostText =
    "the settings lock was taken over by another client while this update held it, so the "
    "change was not saved";

// Inode numbers are reused at once, so the modification time must match as well.
bool same_file(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.device == b.device && a.inode == b.inode && a.modified == b.modified;
}

bool abandoned(const platform::FileInfo& info, const platform::Clock& clock) {
  return clock.wall_now() - info.modified > kLockAbandonedAfter;
}

// Opens the lock file judged abandoned and takes its OS lock, kept until the file is
// closed. Nothing when the file is another one by now, or when its creator still runs
// and holds the lock: a stalled holder keeps its lock however old the file is.
std::optional<platform::File> lock_abandoned_file(const std::filesystem::path& lock_path,
                                                  const platform::FileInfo& judged,
                                                  const SettingsEnv& env) {
  auto file = env.files.open(lock_path);
  if (!file.ok()) return std::nullopt;
  auto opened = platform::file_info(*file);
  if (!opened.ok() || !same_file(*opened, judged)) return std::nullopt;
  // Where the file system has no OS locks, the age alone decides, as for older clients.
  auto taken = platform::try_lock_file(*file);
  if (taken.ok() && *taken == platform::FileLock::HeldElsewhere) return std::nullopt;
  return std::move(file).value();
}

// Takes an abandoned lock over. Stealers take turns through a second lock file beside it
// and look again while they hold it, so a waiter whose look is out of date (another one
// stole and re-created the lock meanwhile) never deletes a fresh lock. True when the lock
// file is gone and creation may be retried at once.
bool steal(const std::filesystem::path& lock_path, const platform::FileInfo& judged,
           const SettingsEnv& env) {
  auto turn_path = lock_path;
  turn_path += ".steal";
  if (!env.files.create_new(turn_path).ok()) {
    // A stealer killed during its turn leaves the file: clear it once it is old too.
    if (auto turn = env.files.info(turn_path); turn.ok() && abandoned(*turn, env.clock)) {
      (void)env.files.remove(turn_path);
    }
    return false;
  }
  bool stolen = false;
  if (auto now = env.files.info(lock_path); now.ok() && same_file(*now, judged)) {
    if (auto locked = lock_abandoned_file(lock_path, judged, env)) {
      stolen = env.files.remove(lock_path).ok();
      if (stolen)
        log::warn(kLogTarget, std::string(kStealWarning),
                  {{"path", platform::path_text(lock_path)}});
    }
  }
  (void)env.files.remove(turn_path);
  return stolen;
}

// Holds a lock file just created. Nothing when a waiter is taking it over right now,
// which happens only after this process stalled for ten seconds between creating the file
// and locking it: the waiter deletes it, and this process waits like any other.
Result<std::optional<SettingsLock>> hold_created(const std::filesystem::path& lock_path,
                                                 platform::File file, const SettingsEnv& env) {
  auto created = platform::file_info(file);
  if (!created.ok()) {
    (void)env.files.remove(lock_path);
    return std::move(created).error();
  }
  auto taken = platform::try_lock_file(file);
  if (taken.ok() && *taken == platform::FileLock::HeldElsewhere) {
    return std::optional<SettingsLock>();
  }
  return std::optional<SettingsLock>(std::in_place, lock_path, std::move(file), *created,
                                     env.files);
}

std::chrono::milliseconds pause_length(const platform::Clock& clock) {
  auto t = platform::unix_nanos(clock.wall_now());
  return std::chrono::milliseconds(1 + static_cast<long>(t % 5));
}

Error busy_error() {
  return Error::with(LockBusy{}, std::string(kLockBusyText));
}

}  // namespace

SettingsLock::SettingsLock(SettingsLock&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::move(other.file_)),
      created_(other.created_),
      files_(other.files_) {
  other.path_.clear();
}

SettingsLock::~SettingsLock() {
  release_settings_lock(*this);
}

Status SettingsLock::confirm_held() const {
  auto now = files_->info(path_);
  if (now.ok() && now->device == created_.device && now->inode == created_.inode) {
    return success();
  }
  return Error::with(LockLost{}, std::string(kLostText));
}

void release_settings_lock(SettingsLock& lock) {
  if (lock.path_.empty()) return;
  // The OS lock stays until the file is gone, so no one can take it over in between.
  if (lock.confirm_held().ok()) (void)lock.files_->remove(lock.path_);
  lock.file_.close();
  lock.path_.clear();
}

std::filesystem::path settings_lock_path(const std::filesystem::path& settings_path) {
  auto lock = settings_path;
  lock.replace_extension("json.lock");
  return lock;
}

Result<SettingsLock> lock_client_settings(const std::filesystem::path& settings_path,
                                          const SettingsEnv& env) {
  return acquire_settings_lock(settings_lock_path(settings_path), env);
}

Result<SettingsLock> acquire_settings_lock(const std::filesystem::path& lock_path,
                                           const SettingsEnv& env) {
  if (lock_path.has_parent_path()) {
    TAVREN_RETURN_IF_ERROR(env.files.make_directories(lock_path.parent_path()));
  }
  const auto deadline = env.clock.monotonic_now() + kLockWait;
  std::optional<Error> last_denied;
  while (true) {
    auto created = env.files.create_new(lock_path);
    if (created.ok()) {
      TAVREN_ASSIGN_OR_RETURN(auto held, hold_created(lock_path, std::move(*created), env));
      if (held) return std::move(*held);
    } else if (auto kind = platform::io_error_kind(created.error());
               kind == platform::IoErrorKind::PermissionDenied) {
      last_denied = created.error();
    } else if (kind != platform::IoErrorKind::AlreadyExists) {
      return std::move(created).error();
    } else if (auto info = env.files.info(lock_path); info.ok() && abandoned(*info, env.clock)) {
      // Retry at once after a steal, but never past the deadline: a lock file that
      // cannot be moved away must not keep us spinning.
      bool stolen = steal(lock_path, *info, env);
      if (stolen && env.clock.monotonic_now() < deadline) continue;
    }
    if (env.clock.monotonic_now() >= deadline) {
      if (last_denied) return *last_denied;
      return busy_error();
    }
    env.sleeper.sleep_for(pause_length(env.clock));
  }
}

}  // namespace tavren::client_settings
