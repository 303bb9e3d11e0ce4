#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/clock.hpp"

namespace tavren::desktop {

inline constexpr std::chrono::seconds kInstanceLockWait{5};
inline constexpr std::chrono::seconds kInstanceLockStaleAfter{10};
inline constexpr std::chrono::milliseconds kInstanceLockRetry{15};

// How waits pass; tests move a manual clock instead of sleeping.
struct InstanceTiming {
  const platform::Clock* clock = &platform::system_clock();
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: really sleep
};

// Held while one launch decides whether to hand over or to become the first instance: the
// lock file exists while this lives and is deleted (failure ignored) when it goes.
class InstanceLock {
 public:
  explicit InstanceLock(std::filesystem::path path) : path_(std::move(path)) {}
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;  // empty once moved from
};

// Creates the lock file exclusively, retrying every 15 ms for 5 s; a file last written
// more than 10 s ago was left by a launch that died and is deleted at once. Nothing when
// the wait ran out or the file cannot be created for another reason.
std::optional<InstanceLock> acquire_instance_lock(const std::filesystem::path& path,
                                                  const InstanceTiming& timing = {});

}  // namespace tavren::desktop
