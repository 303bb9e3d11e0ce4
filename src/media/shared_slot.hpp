#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace tavren::media {

// A mutex-guarded optional shared handle that one side replaces and another reads.
template <typename T>
class SharedSlot {
 public:
  // Stores the handle; the previous one is released after the lock is let go.
  void replace(std::shared_ptr<T> handle) {
    std::shared_ptr<T> previous;
    {
      std::lock_guard lock(mutex_);
      previous = std::exchange(handle_, std::move(handle));
    }
  }
  // Calls `read` with the handle under the lock; nothing when the slot is empty.
  template <typename Read>
  auto with(Read read) const -> std::optional<decltype(read(std::declval<T&>()))> {
    std::lock_guard lock(mutex_);
    if (!handle_) return std::nullopt;
    return read(*handle_);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> handle_;
};

template <typename T>
void replace_shared_slot(SharedSlot<T>& slot, std::shared_ptr<T> handle) {
  slot.replace(std::move(handle));
}

}  // namespace tavren::media
