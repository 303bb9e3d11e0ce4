#include "platform/background_jobs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "support/live_threads.hpp"
#include "support/result_matchers.hpp"

namespace tavren::platform {
namespace {

using namespace std::chrono_literals;
using testing::live_threads;
using testing::live_threads_become;

// Waits for the job's stop, then takes a while longer to end, so that a thread that was let go
// instead of joined would still be listed when its owner is gone.
int until_stopped_then_slow(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait(lock, stop, [] { return false; });
  std::this_thread::sleep_for(400ms);  // slow to end: the time is the point
  return 1;
}

TEST(BackgroundJobs, AnswersOnceAndReadsAThrowingJobAsGone) {
  BackgroundJobs jobs;
  auto answer = jobs.start<int>([] { return 7; });
  auto thrown = jobs.start<int>([]() -> int { throw std::runtime_error("lost"); });
  ASSERT_THAT(answer, testing::IsOk());
  ASSERT_THAT(thrown, testing::IsOk());

  const JobPoll<int> got = answer->wait_for(30s);
  ASSERT_TRUE(got.answer.has_value());
  EXPECT_EQ(*got.answer, 7);
  const JobPoll<int> again = answer->poll();
  EXPECT_FALSE(again.answer.has_value());
  EXPECT_TRUE(again.gone);

  const JobPoll<int> lost = thrown->wait_for(30s);
  EXPECT_FALSE(lost.answer.has_value());
  EXPECT_TRUE(lost.gone);

  EXPECT_FALSE(JobResult<int>::never_ran().poll().running());
  EXPECT_EQ(JobResult<int>::answered(3).poll().answer, 3);
}

TEST(BackgroundJobs, PollingNeverWaitsAndReapJoinsOnlyTheEnded) {
  BackgroundJobs jobs;
  auto slow = jobs.start<int>(until_stopped_then_slow);
  auto quick = jobs.start<int>([] { return 1; });
  ASSERT_THAT(slow, testing::IsOk());
  ASSERT_THAT(quick, testing::IsOk());

  // The slow job runs until it is stopped: a poll that waited for it would not come back.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(slow->poll().running());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ASSERT_TRUE(quick->wait_for(30s).answer.has_value());
  jobs.reap();
  EXPECT_EQ(jobs.count(), 1u);  // the slow one runs on, still held
}

TEST(BackgroundJobs, TheOwnerStopsAndJoinsEveryJobWhenItGoes) {
  const std::size_t before = live_threads();
  std::optional<JobResult<int>> abandoned;
  {
    BackgroundJobs jobs;
    for (int i = 0; i < 3; ++i)
      ASSERT_THAT(jobs.start<int>(until_stopped_then_slow), testing::IsOk());
    abandoned.emplace(std::move(jobs.start<int>(until_stopped_then_slow)).value());
    EXPECT_EQ(live_threads(), before + 4);
  }
  EXPECT_TRUE(live_threads_become(before));
  // The answer of a job whose owner went is still there for whoever kept its end.
  EXPECT_EQ(abandoned->poll().answer, 1);

  // Moving an owner into another stops and joins the jobs the other held.
  BackgroundJobs first;
  ASSERT_THAT(first.start<int>(until_stopped_then_slow), testing::IsOk());
  BackgroundJobs second;
  ASSERT_THAT(second.start<int>(until_stopped_then_slow), testing::IsOk());
  second = std::move(first);
  EXPECT_TRUE(live_threads_become(before + 1));
  EXPECT_EQ(second.count(), 1u);
}

TEST(BackgroundJobs, StopAllWaitsNoLongerThanItsDeadline) {
  BackgroundJobs jobs;
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  ASSERT_THAT(jobs.start<int>(until_stopped_then_slow), testing::IsOk());
  // Deaf to the stop. A condition variable rather than `std::atomic::wait`: under Wine,
  // mingw-w64's libstdc++ 12, which has no futex there, once missed that wait's wake-up.
  ASSERT_THAT(jobs.start<int>([&] {
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
    return 0;
  }),
              testing::IsOk());

  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(jobs.stop_all(started + 600ms));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 600ms);
  // The deaf job never ends on its own, so a stop that waited for it would not come back.
  EXPECT_LT(waited, 600ms + 20s);
  EXPECT_EQ(jobs.count(), 1u);  // the stopped one was joined, the deaf one is still held

  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  EXPECT_TRUE(jobs.stop_all(std::chrono::steady_clock::now() + 30s));
  EXPECT_EQ(jobs.count(), 0u);
}

}  // namespace
}  // namespace tavren::platform
