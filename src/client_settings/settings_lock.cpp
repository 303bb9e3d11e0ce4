#include "client_settings/settings_lock.hpp"

#include <cerrno>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "client_settings/settings_file.hpp"
#include "env/log.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace tavren::client_settings {
namespace {

constexpr std::string_view kStealWarning =
    "stealing an abandoned settings lock; a client was probably killed";

// Inode numbers are reused at once, so the modification time must match as well.
bool same_file(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.device == b.device && a.inode == b.inode && a.modified == b.modified;
}

bool abandoned(const platform::FileInfo& info, const platform::Clock& clock) {
  return clock.wall_now() - info.modified > kLockAbandonedAfter;
}

// Takes an abandoned lock over. Stealers take turns through a second lock file beside it
// and look again while they hold it, so a waiter whose look is out of date (another one
// stole and re-created the lock meanwhile) never deletes a fresh lock. True when the lock
// file is gone and creation may be retried at once.
bool steal(const std::filesystem::path& lock_path, const platform::FileInfo& judged,
           const SettingsEnv& env) {
  auto turn_path = lock_path;
  turn_path += ".steal";
  if (!env.files.create_new(turn_path)) {
    // A stealer killed during its turn leaves the file: clear it once it is old too.
    if (auto turn = env.files.info(turn_path); turn && abandoned(*turn, env.clock)) {
      (void)env.files.remove(turn_path);
    }
    return false;
  }
  bool stolen = false;
  if (auto now = env.files.info(lock_path); now && same_file(*now, judged)) {
    stolen = env.files.remove(lock_path).ok();
    if (stolen) log::warn(kLogTarget, std::string(kStealWarning), {{"path", lock_path.string()}});
  }
  (void)env.files.remove(turn_path);
  return stolen;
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
    : path_(std::move(other.path_)), files_(other.files_) {
  other.path_.clear();
}

SettingsLock::~SettingsLock() {
  release_settings_lock(*this);
}

void release_settings_lock(SettingsLock& lock) {
  if (lock.path_.empty()) return;
  (void)lock.files_->remove(lock.path_);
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
    if (auto made = env.files.make_directories(lock_path.parent_path()); !made) {
      return std::move(made).error();
    }
  }
  // The wait really sleeps, so its deadline is on the real monotonic clock; file ages
  // and pause lengths follow the injected wall clock.
  const auto& monotonic = platform::system_clock();
  const auto deadline = monotonic.monotonic_now() + kLockWait;
  std::optional<Error> last_denied;
  while (true) {
    auto created = env.files.create_new(lock_path);
    if (created) return SettingsLock(lock_path, env.files);
    auto kind = platform::io_error_kind(created.error());
    if (kind == platform::IoErrorKind::PermissionDenied) {
      last_denied = created.error();
    } else if (kind != platform::IoErrorKind::AlreadyExists) {
      return std::move(created).error();
    } else if (auto info = env.files.info(lock_path); info && abandoned(*info, env.clock)) {
      // Retry at once after a steal, but never past the deadline: a lock file that
      // cannot be moved away must not keep us spinning.
      bool stolen = steal(lock_path, *info, env);
      if (stolen && monotonic.monotonic_now() < deadline) continue;
    }
    if (monotonic.monotonic_now() >= deadline) {
      if (last_denied) return *last_denied;
      return busy_error();
    }
    std::this_thread::sleep_for(pause_length(env.clock));
  }
}

}  // namespace tavren::client_settings
