#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tavren::testing {

// How often something happened, counted by the thread it happens on and waited for by the
// test's: a hook for a test's own sinks, fakes and peers.
class EventCount {
 public:
  void add(uint64_t n = 1) {
    std::lock_guard lock(mutex_);
    count_ += n;
    changed_.notify_all();
  }
  uint64_t count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // Waits up to `limit` until it has happened at least `times`.
  bool wait_for(uint64_t times, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_ >= times; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  uint64_t count_ = 0;
};

}  // namespace tavren::testing
