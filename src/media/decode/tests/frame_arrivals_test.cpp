/*
 * Checks that a picture's read is paired with its first showing, by monitor and pts, and that the
 * time between is kept in microseconds. The tests pass in every time point, so nothing waits or
 * depends on a clock.
 */
#include "media/decode/frame_arrivals.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavren::media {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Pts 10 on monitor 0 gives 12 - 0 ms and on monitor 1 gives 4 - 1 ms. Pts 20 is read but never
// shown, so it adds nothing.
TEST(FrameArrivals, EachReadPictureShownCountsOnceFromItsRead) {
  FrameArrivals arrivals;
  const FrameArrivals::TimePoint start{};
  arrivals.note_read(0, 10, start);
  arrivals.note_read(0, 20, start + 5ms);
  arrivals.note_read(1, 10, start + 1ms);
  arrivals.note_shown(0, 10, start + 12ms);
  arrivals.note_shown(0, 10, start + 30ms);  // shown again
  arrivals.note_shown(0, 99, start + 30ms);  // never read
  arrivals.note_shown(1, 10, start + 4ms);
  arrivals.note_shown(7, 10, start + 4ms);  // no such monitor
  EXPECT_THAT(arrivals.samples_us(), ElementsAre(12'000, 3'000));
}

TEST(FrameArrivals, OnlyTheRecentReadsAndSamplesAreKept) {
  FrameArrivals arrivals;
  const FrameArrivals::TimePoint start{};
  // The bound is inclusive, so one read too many is noted and pts 0 is pushed out while pts 1
  // remains.
  for (uint64_t pts = 0; pts <= FrameArrivals::kRemembered; ++pts)
    arrivals.note_read(0, pts, start);
  arrivals.note_shown(0, 0, start + 1ms);  // forgotten
  arrivals.note_shown(0, 1, start + 2ms);
  EXPECT_THAT(arrivals.samples_us(), ElementsAre(2'000));

  // Each delay equals its index, so after the overflow the kept samples run from 5 to kSamples +
  // 4.
  for (uint64_t pts = 0; pts < FrameArrivals::kSamples + 5; ++pts) {
    arrivals.note_read(0, 1000 + pts, start);
    arrivals.note_shown(0, 1000 + pts, start + std::chrono::microseconds(pts));
  }
  const auto samples = arrivals.samples_us();
  ASSERT_EQ(samples.size(), FrameArrivals::kSamples);
  EXPECT_EQ(samples.front(), 5u);
  EXPECT_EQ(samples.back(), FrameArrivals::kSamples + 4);
}

}  // namespace
}  // namespace tavren::media
