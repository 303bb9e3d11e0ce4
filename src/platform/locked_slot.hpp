#pragma once

#include <memory>
#include <utility>

#include "platform/mutex.hpp"

namespace tavren::platform {

// A value behind its own lock, touched for one replace, take or copy at a time. What a
// replace or take gives back is released by the caller, after the lock is let go.
template <typename T>
class LockedSlot {
 public:
  LockedSlot() = default;
  explicit LockedSlot(T value) : value_(std::move(value)) {}

  T replace(T value) {
    MutexLock lock(mutex_);
    return std::exchange(value_, std::move(value));
  }
  T take() { return replace(T{}); }
  T copy() const {
    MutexLock lock(mutex_);
    return value_;
  }
  // Calls `change` with the value under the lock, for a change made in place.
  template <typename Change>
  auto update(Change change) {
    MutexLock lock(mutex_);
    return change(value_);
  }
  // Calls `read` with the value under the lock, for what cannot be copied.
  template <typename Read>
  auto inspect(Read read) const {
    MutexLock lock(mutex_);
    return read(std::as_const(value_));
  }

 private:
  mutable Mutex mutex_;
  T value_ TAVREN_GUARDED_BY(mutex_){};
};

template <typename T>
using SharedSlot = std::shared_ptr<LockedSlot<T>>;

template <typename T>
SharedSlot<T> new_slot() {
  return std::make_shared<LockedSlot<T>>();
}

}  // namespace tavren::platform
