#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/mutex.hpp"

// Work that runs on a thread of its own while its owner goes on, and hands back one answer
// that the owner collects without waiting. Every thread stays joinable: the owner joins the
// finished ones as it goes and the rest when it is destroyed, so none is left running once
// its owner is gone (a thread left running past exit can also deadlock a leak check).
namespace tavren::platform {

// The stop token of the job running on the calling thread; one that never stops elsewhere.
// Blocking work deep inside a job (a network request) watches it without being handed it.
std::stop_token this_job_stop_token();

namespace detail {

// Points at the job body's own token, which outlives every use on its thread; nullptr ends it.
void set_this_job_stop_token(const std::stop_token* stop);

template <typename T>
struct JobSlot {
  Mutex mutex;
  ConditionVariable changed;
  std::optional<T> answer TAVREN_GUARDED_BY(mutex);
  bool ended TAVREN_GUARDED_BY(mutex) = false;  // the work returned or threw
};

}  // namespace detail

// What a look at a job found: its answer, nothing yet, or nothing ever (the work ended
// without an answer).
template <typename T>
struct JobPoll {
  std::optional<T> answer;
  bool gone = false;

  bool running() const { return !answer && !gone; }
};

// The owner's end of one job. An answer is handed out once; dropping this end abandons the
// answer, never the thread, which its `BackgroundJobs` still joins.
template <typename T>
class JobResult {
 public:
  explicit JobResult(std::shared_ptr<detail::JobSlot<T>> slot) : slot_(std::move(slot)) {}

  // A job that answered at once, or one that never ran.
  static JobResult answered(T answer) {
    auto slot = std::make_shared<detail::JobSlot<T>>();
    {
      MutexLock lock(slot->mutex);
      slot->answer.emplace(std::move(answer));
      slot->ended = true;
    }
    return JobResult(std::move(slot));
  }
  static JobResult never_ran() {
    auto slot = std::make_shared<detail::JobSlot<T>>();
    {
      MutexLock lock(slot->mutex);
      slot->ended = true;
    }
    return JobResult(std::move(slot));
  }

  // Never waits.
  JobPoll<T> poll() {
    MutexLock lock(slot_->mutex);
    return take();
  }
  // Waits at most `limit` for the job to end.
  JobPoll<T> wait_for(std::chrono::nanoseconds limit) {
    MutexLock lock(slot_->mutex);
    slot_->changed.wait_for(slot_->mutex, limit,
                            [&]() TAVREN_REQUIRES(slot_->mutex) { return slot_->ended; });
    return take();
  }

 private:
  JobPoll<T> take() TAVREN_REQUIRES(slot_->mutex) {
    if (slot_->answer) {
      JobPoll<T> got{std::move(slot_->answer), false};
      slot_->answer.reset();
      return got;
    }
    return {std::nullopt, slot_->ended};
  }
  std::shared_ptr<detail::JobSlot<T>> slot_;
};

// The threads of one owner. Used from the owner's thread only; movable, so that it can sit
// in a record that is moved.
class BackgroundJobs {
 public:
  BackgroundJobs() = default;
  BackgroundJobs(BackgroundJobs&&) noexcept = default;
  // Stops and joins the jobs this one held.
  BackgroundJobs& operator=(BackgroundJobs&& other) noexcept;
  // Asks every job to stop, then joins them all.
  ~BackgroundJobs();

  // Runs `work()`, or `work(stop_token)` when it takes one, on a new thread (named `name`
  // when one is given; Linux keeps 15 characters). Fails only when no thread can be made.
  template <typename T, typename Work>
  Result<JobResult<T>> start(Work work, const char* name = nullptr);

  // Joins the jobs that have ended, never waiting on one that runs.
  void reap();
  // Jobs started and not yet joined.
  std::size_t count() const { return jobs_.size(); }
  // Asks every job to stop and waits until `deadline` for them to end, joining each that
  // did; true when none is left.
  bool stop_all(std::chrono::steady_clock::time_point deadline);

 private:
  struct Job {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  struct Endings {
    Mutex mutex;  // held to mark a job ended, so the owner's wait sees it
    ConditionVariable changed;
  };

  const std::shared_ptr<Endings>& endings();
  void keep(std::jthread thread, std::shared_ptr<std::atomic<bool>> ended, const char* name);
  void join_all();

  std::vector<Job> jobs_;
  std::shared_ptr<Endings> endings_;  // made on first use, so a moved-from owner still works
};

template <typename T, typename Work>
Result<JobResult<T>> BackgroundJobs::start(Work work, const char* name) {
  reap();
  auto slot = std::make_shared<detail::JobSlot<T>>();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto body = [slot, ended, endings = endings(),
               work = std::move(work)](std::stop_token stop) mutable {
    detail::set_this_job_stop_token(&stop);
    std::optional<T> answer;
    try {
      if constexpr (std::is_invocable_v<Work&, std::stop_token>) {
        answer.emplace(work(stop));
      } else {
        answer.emplace(work());
      }
    } catch (...) {
      // Read as a job that ended without an answer.
    }
    detail::set_this_job_stop_token(nullptr);
    // Marked ended before the answer shows, so that an owner who has seen the answer also
    // joins the thread on its next reap (the join then waits only for what follows here).
    {
      MutexLock lock(endings->mutex);
      ended->store(true);
      endings->changed.notify_all();
    }
    MutexLock lock(slot->mutex);
    slot->answer = std::move(answer);
    slot->ended = true;
    slot->changed.notify_all();
  };
  std::jthread thread;
  try {
    thread = std::jthread(std::move(body));
  } catch (const std::system_error& error) {
    return Error(std::string("could not start a thread: ") + error.what());
  }
  keep(std::move(thread), std::move(ended), name);
  return JobResult<T>(std::move(slot));
}

}  // namespace tavren::platform
