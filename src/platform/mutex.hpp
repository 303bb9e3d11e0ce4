#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "platform/thread_annotations.hpp"

namespace tavren::platform {

// A mutex that the thread-safety analysis knows: fields name it with TAVREN_GUARDED_BY.
class TAVREN_CAPABILITY("mutex") Mutex {
 public:
  void lock() TAVREN_ACQUIRE() { mutex_.lock(); }
  void unlock() TAVREN_RELEASE() { mutex_.unlock(); }
  bool try_lock() TAVREN_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for its scope; unlock() lets it go early (to call out without the lock) and
// lock() takes it again.
class TAVREN_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) TAVREN_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() TAVREN_RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() TAVREN_RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void lock() TAVREN_ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

// Waits for a change that another thread makes under the same Mutex. Each wait is called
// with the mutex held, lets it go while asleep and holds it again on return. A predicate
// that reads guarded fields says so: [&]() TAVREN_REQUIRES(mutex_) { ... }.
class ConditionVariable {
 public:
  void notify_one() { changed_.notify_one(); }
  void notify_all() { changed_.notify_all(); }

  template <typename Predicate>
  void wait(Mutex& mutex, Predicate ready) TAVREN_REQUIRES(mutex) {
    changed_.wait(mutex, ready);
  }
  // False when `limit` passed and `ready` still does not hold.
  template <typename Predicate>
  bool wait_for(Mutex& mutex, std::chrono::nanoseconds limit, Predicate ready)
      TAVREN_REQUIRES(mutex) {
    return changed_.wait_for(mutex, limit, ready);
  }
  // False when `deadline` came and `ready` still does not hold.
  template <typename Predicate>
  bool wait_until(Mutex& mutex, std::chrono::steady_clock::time_point deadline, Predicate ready)
      TAVREN_REQUIRES(mutex) {
    return changed_.wait_until(mutex, deadline, ready);
  }
  // The same, ending early once `stop` is requested.
  template <typename Predicate>
  bool wait_for(Mutex& mutex, std::stop_token stop, std::chrono::nanoseconds limit, Predicate ready)
      TAVREN_REQUIRES(mutex) {
    return changed_.wait_for(mutex, stop, limit, ready);
  }

 private:
  std::condition_variable_any changed_;
};

}  // namespace tavren::platform
