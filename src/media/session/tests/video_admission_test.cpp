#include "media/session/video_admission.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "env/log.hpp"

namespace tavren::media {
namespace {

using namespace std::chrono_literals;
using protocol::VideoCodec;

protocol::EncodedPacket packet(uint16_t monitor, uint64_t pts, bool keyframe = false) {
  protocol::EncodedPacket p;
  p.monitor_id = monitor;
  p.pts_ms = pts;
  p.keyframe = keyframe;
  return p;
}

TEST(PtsCheck, LateAndStalePacketsAgainstTheMarks) {
  MonitorPtsMarks marks;
  EXPECT_EQ(check_packet_pts(marks, packet(0, 100)), PtsVerdict::Admit);  // first is admitted
  EXPECT_EQ(check_packet_pts(marks, packet(0, 100)), PtsVerdict::Late);   // equal counts as late
  EXPECT_EQ(check_packet_pts(marks, packet(1, 50)), PtsVerdict::Admit);   // monitors apart
  EXPECT_EQ(check_packet_pts(marks, packet(0, 200, true)), PtsVerdict::Admit);
  EXPECT_EQ(check_packet_pts(marks, packet(0, 150)), PtsVerdict::Stale);  // behind a keyframe
  EXPECT_EQ(check_packet_pts(marks, packet(0, 200)), PtsVerdict::Late);   // not before it
  EXPECT_EQ(check_packet_pts(marks, packet(0, 201)), PtsVerdict::Admit);
}

TEST(MonitorAdvertised, EmptyLayoutPlacesMonitorZeroOnly) {
  EXPECT_TRUE(monitor_advertised({}, 0));
  EXPECT_FALSE(monitor_advertised({}, 1));
  protocol::MonitorInfo second;
  second.monitor_id = 2;
  EXPECT_TRUE(monitor_advertised({second}, 2));
  EXPECT_FALSE(monitor_advertised({second}, 0));
}

TEST(KeyframeLimiter, OneAskPerWholeSecondUnlessAKeyframeCame) {
  const SessionClock::time_point t0{};
  KeyframeLimiter limiter;
  EXPECT_TRUE(keyframe_ask_allowed(limiter, false, t0));
  EXPECT_FALSE(keyframe_ask_allowed(limiter, false, t0 + 999ms));
  EXPECT_TRUE(keyframe_ask_allowed(limiter, false, t0 + 1000ms));
  limiter.last_ask.reset();  // a keyframe passed admission
  EXPECT_TRUE(keyframe_ask_allowed(limiter, false, t0 + 1001ms));
  EXPECT_FALSE(keyframe_ask_allowed(limiter, false, t0));  // clock went back: no time passed
}

TEST(KeyframeLimiter, IntraOnlyCodecsNeverAskAndLeaveTheLimiterAlone) {
  for (const VideoCodec codec : {VideoCodec::Mjpeg, VideoCodec::Rle, VideoCodec::Qoi}) {
    KeyframeLimiter limiter;
    EXPECT_FALSE(keyframe_ask_allowed(limiter, intra_only(codec), SessionClock::time_point{}));
    EXPECT_FALSE(limiter.last_ask.has_value());
  }
  EXPECT_FALSE(intra_only(VideoCodec::H264));
  EXPECT_FALSE(intra_only(VideoCodec::Av1));
}

TEST(KeyframeLimiter, TickAsksForAWaitingScreenThenRepeatsEverySecond) {
  const SessionClock::time_point t0{};
  KeyframeLimiter limiter;
  EXPECT_FALSE(keyframe_tick_allowed(limiter, false, t0));  // nothing waits, nothing asked
  EXPECT_TRUE(keyframe_tick_allowed(limiter, true, t0));
  EXPECT_FALSE(keyframe_tick_allowed(limiter, true, t0 + 750ms));
  EXPECT_TRUE(keyframe_tick_allowed(limiter, false, t0 + 1000ms));  // unanswered
}

TEST(RequestKeyframe, LogsReasonMonitorCodecAndTotal) {
  log::Capture capture;
  request_keyframe(KeyframeReason::ArrivedLate, 1, VideoCodec::H264, 1);
  request_keyframe(KeyframeReason::ScreenWithoutPicture, std::nullopt, std::nullopt, 2);
  const auto events = capture.with_message("keyframe: asked the host for one");
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].field("reason"), "arrived_late");
  EXPECT_EQ(events[0].field("monitor"), "1");
  EXPECT_EQ(events[0].field("codec"), "H264");
  EXPECT_EQ(events[0].field("asked_total"), "1");
  EXPECT_EQ(events[1].field("reason"), "screen_without_picture");
  EXPECT_EQ(events[1].field("monitor"), "-");
  EXPECT_EQ(events[1].field("codec"), "-");
}

}  // namespace
}  // namespace tavren::media
