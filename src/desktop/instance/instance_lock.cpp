#include "desktop/instance/instance_lock.hpp"

#include <thread>

#include "platform/file_info.hpp"
#include "platform/files.hpp"

namespace tavren::desktop {
namespace {

// Exactly ten seconds is not stale yet; a time in the future is not stale either.
bool stale(const std::filesystem::path& path, const platform::Clock& clock) {
  const auto info = platform::file_info(path);
  return info.ok() && clock.wall_now() - info->modified > kInstanceLockStaleAfter;
}

void pause(const InstanceTiming& timing) {
  if (timing.sleep) {
    timing.sleep(kInstanceLockRetry);
  } else {
    std::this_thread::sleep_for(kInstanceLockRetry);
  }
}

}  // namespace

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

InstanceLock::~InstanceLock() {
  if (!path_.empty()) (void)platform::remove_file(path_);
}

std::optional<InstanceLock> acquire_instance_lock(const std::filesystem::path& path,
                                                  const InstanceTiming& timing) {
  const auto deadline = timing.clock->monotonic_now() + kInstanceLockWait;
  for (;;) {
    auto created = platform::create_new_file(path);
    if (created.ok()) return InstanceLock(path);
    if (platform::io_error_kind(created.error()) != platform::IoErrorKind::AlreadyExists) {
      return std::nullopt;
    }
    // A stale file that cannot be deleted is waited for like a fresh one, not spun on.
    if (stale(path, *timing.clock) && platform::remove_file(path).ok()) continue;
    if (timing.clock->monotonic_now() > deadline) return std::nullopt;
    pause(timing);
  }
}

}  // namespace tavren::desktop
