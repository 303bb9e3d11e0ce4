#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/mutex.hpp"

namespace tavren::media {

// A wake-up that keeps one permit when nobody waits: a notify before the wait is not lost,
// and several notifies before it count once.
class CaptureNotification {
 public:
  void notify();
  // Waits until notified or the time is up; true when a permit was taken. It blocks, so
  // only a thread of its own calls it; a coroutine on the network runtime is woken through
  // the listener instead.
  bool wait_for(std::chrono::milliseconds timeout);
  // Called on every notify, outside the lock: how a waiter on an event loop is woken.
  void set_listener(std::function<void()> listener);

 private:
  platform::Mutex mutex_;
  platform::ConditionVariable wake_;
  bool permit_ TAVREN_GUARDED_BY(mutex_) = false;
  std::function<void()> listener_ TAVREN_GUARDED_BY(mutex_);
};

// What the capture run shares with the capture sink.
class CaptureResults {
 public:
  struct SavedCapture {
    uint16_t monitor_id = 0;
    std::filesystem::path path;
    friend bool operator==(const SavedCapture&, const SavedCapture&) = default;
  };

  // A monitor's picture was written to its capture path; the run is woken.
  void record_saved(uint16_t monitor_id, const std::filesystem::path& path);
  // A monitor's picture could not be written; the run is woken so that it ends with the
  // line rather than wait for a picture that will not come.
  void record_save_failure(std::string line);
  // Sets the zero-copy warning flag; true only for the first caller.
  bool claim_zero_copy_warning();

  bool saved() const { return saved_.load(std::memory_order_acquire); }
  bool zero_copy_warned() const { return zero_copy_warned_.load(std::memory_order_acquire); }
  std::vector<SavedCapture> saved_captures() const;
  // The first failure's line ("png save failed: ..."), if any.
  std::optional<std::string> save_failure() const;

  CaptureNotification& notification() { return notification_; }

 private:
  std::atomic<bool> saved_{false};
  std::atomic<bool> zero_copy_warned_{false};
  mutable platform::Mutex mutex_;
  std::vector<SavedCapture> captures_ TAVREN_GUARDED_BY(mutex_);
  std::optional<std::string> save_failure_ TAVREN_GUARDED_BY(mutex_);
  CaptureNotification notification_;
};

}  // namespace tavren::media
