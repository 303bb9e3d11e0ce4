/*
 * Pins down how decode timings become per-stage samples and a total. Each test builds its own
 * StatisticsRings, feeds it through record_decode_timing or note_received_frame, and reads it back
 * with samples() or latest_picture(). The round trip and the last present time must be set before
 * the timing they are to affect, since a sample already recorded does not change.
 */
#include "media/decode/statistics_rings.hpp"

#include <gtest/gtest.h>

namespace tavren::media {
namespace {

TEST(StatisticsRings, EachTimingFillsEveryRingInOrder) {
  StatisticsRings rings;
  rings.set_round_trip_us(3000);
  record_decode_timing(rings, {10, 20, 30}, 0, 400, 50);
  record_decode_timing(rings, {11, 21, 31}, 0, 401, 0);  // 0 stands for the last present time
  using R = StatisticsRings;
  EXPECT_EQ(rings.samples(R::Capture), (std::vector<uint32_t>{10, 11}));
  EXPECT_EQ(rings.samples(R::Encode), (std::vector<uint32_t>{20, 21}));
  EXPECT_EQ(rings.samples(R::SendQueue), (std::vector<uint32_t>{30, 31}));
  EXPECT_EQ(rings.samples(R::HalfRoundTrip), (std::vector<uint32_t>{1500, 1500}));
  EXPECT_EQ(rings.samples(R::Receive), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(rings.samples(R::Decode), (std::vector<uint32_t>{400, 401}));
  EXPECT_EQ(rings.samples(R::Present), (std::vector<uint32_t>{50, 50}));
  // The first total is 10 + 20 + 30 + 1500 + 0 + 400 + 50 = 2010; the second includes the
  // carried-over present time of 50.
  EXPECT_EQ(rings.samples(R::Total), (std::vector<uint32_t>{2010, 2014}));
}

TEST(StatisticsRings, ATimingWithoutAPresentTimeTakesTheWindowsLatest) {
  StatisticsRings rings;
  record_decode_timing(rings, {}, 0, 0, 0);
  rings.set_last_present_us(850);
  record_decode_timing(rings, {}, 0, 0, 0);
  rings.set_last_present_us(900);
  // A timing's own present time wins over the latest one, so the sample is 70 and not 900.
  record_decode_timing(rings, {}, 0, 0, 70);
  EXPECT_EQ(rings.samples(StatisticsRings::Present), (std::vector<uint32_t>{0, 850, 70}));
  EXPECT_EQ(rings.samples(StatisticsRings::Total), (std::vector<uint32_t>{0, 850, 70}));
}

TEST(StatisticsRings, TheTotalSaturatesAndRingsKeepTheNewest600) {
  StatisticsRings rings;
  record_decode_timing(rings, {UINT32_MAX, UINT32_MAX, 1}, 0, 0, 0);
  EXPECT_EQ(rings.samples(StatisticsRings::Total), std::vector<uint32_t>{UINT32_MAX});
  // With the timing above, 701 samples go in and 600 stay, so the oldest one left is i = 100.
  for (uint32_t i = 0; i < 700; ++i)
    record_decode_timing(rings, {i, 0, 0}, 0, 0, 0);
  const auto capture = rings.samples(StatisticsRings::Capture);
  ASSERT_EQ(capture.size(), 600u);
  EXPECT_EQ(capture.front(), 100u);
  EXPECT_EQ(capture.back(), 699u);
}

TEST(StatisticsRings, LatestPictureIsTheLastNoted) {
  StatisticsRings rings;
  EXPECT_FALSE(rings.latest_picture().has_value());
  note_received_frame(rings, 640, 480, protocol::VideoCodec::Vp8);
  note_received_frame(rings, 1920, 1080, protocol::VideoCodec::Av1);
  EXPECT_EQ(rings.latest_picture(),
            (StatisticsRings::LatestPicture{1920, 1080, protocol::VideoCodec::Av1}));
}

}  // namespace
}  // namespace tavren::media
