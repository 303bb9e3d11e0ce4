/*
 * Passes the outcome of picture writes from the capture sink to the run that waits for it. A
 * record is stored under the results' mutex, which is let go before the notification, with its own
 * mutex, wakes a blocked thread and calls the listener.
 */
#include "media/decode/capture_results.hpp"

namespace tavren::media {

void CaptureNotification::notify() {
  std::function<void()> listener;
  {
    platform::MutexLock lock(mutex_);
    permit_ = true;
    // The copy lets the listener run without the lock, so it may call back into this object; a
    // listener just replaced can still get one last call.
    listener = listener_;
  }
  wake_.notify_one();
  if (listener) listener();
}

bool CaptureNotification::wait_for(std::chrono::milliseconds timeout) {
  platform::MutexLock lock(mutex_);
  if (!wake_.wait_for(mutex_, timeout, [this]() TAVREN_REQUIRES(mutex_) { return permit_; })) {
    return false;
  }
  // Taking the permit makes the next wait block until another notify.
  permit_ = false;
  return true;
}

void CaptureNotification::set_listener(std::function<void()> listener) {
  platform::MutexLock lock(mutex_);
  listener_ = std::move(listener);
}

void CaptureResults::record_saved(uint16_t monitor_id, const std::filesystem::path& path) {
  saved_.store(true, std::memory_order_release);
  {
    platform::MutexLock lock(mutex_);
    captures_.push_back(SavedCapture{monitor_id, path});
  }
  notification_.notify();
}

void CaptureResults::record_save_failure(std::string line) {
  {
    platform::MutexLock lock(mutex_);
    // Later failures keep the first line but still notify.
    if (!save_failure_) save_failure_ = std::move(line);
  }
  notification_.notify();
}

bool CaptureResults::claim_zero_copy_warning() {
  // exchange returns the old value, so of several threads at once just one sees false and gets
  // true back.
  return !zero_copy_warned_.exchange(true, std::memory_order_acq_rel);
}

std::vector<CaptureResults::SavedCapture> CaptureResults::saved_captures() const {
  platform::MutexLock lock(mutex_);
  return captures_;
}

std::optional<std::string> CaptureResults::save_failure() const {
  platform::MutexLock lock(mutex_);
  return save_failure_;
}

}  // namespace tavren::media
