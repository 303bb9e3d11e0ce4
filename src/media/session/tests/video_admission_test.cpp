/*
 * These tests check the video gate's rules from the inside out. The first ones call the free
 * functions with hand-made marks, screen lists and clock times, carrying one marks or limiter
 * object through a sequence of calls, so the order of the expectations matters. The later ones
 * send packets through a whole VideoAdmission and read its counters afterwards. There the
 * coroutine runs to its end on the test's own thread, and the decode thread is absent: a test
 * fills, empties or closes the queue itself.
 */
#include "media/session/video_admission.hpp"

#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "env/log.hpp"
#include "support/allocation_watch.hpp"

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

// One set of marks is carried down the list. After the keyframe at 200 on monitor 0, pts 150 is
// below both marks and so Stale, while a second 200 equals the keyframe mark without being below
// it and so is Late.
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

std::vector<protocol::MonitorInfo> screens_listed(const std::vector<uint16_t>& listed_ids) {
  std::vector<protocol::MonitorInfo> listed;
  for (const uint16_t id : listed_ids) {
    protocol::MonitorInfo info;
    info.monitor_id = id;
    listed.push_back(info);
  }
  return listed;
}

std::vector<uint16_t> ids(const std::vector<protocol::MonitorInfo>& monitors) {
  std::vector<uint16_t> out;
  for (const auto& m : monitors)
    out.push_back(m.monitor_id);
  return out;
}

// The last case exercises all the clean-up at once: asked for 1, the tail 7, 7, 0, 3 sorts to 0,
// 3, 7, 7, loses the double 7, and then loses 0 because the first entry was admitted under that
// id.
TEST(AdmitScreens, TakesTheFirstListedUpToWhatWasAskedAndAtMostFour) {
  const struct {
    const char* name;
    std::vector<uint16_t> listed;
    uint16_t asked;
    std::vector<uint16_t> admitted;
    std::vector<uint16_t> refused;
  } cases[] = {
      {"as many as asked", {0, 1}, 2, {0, 1}, {}},
      {"fewer than asked", {3}, 4, {3}, {}},
      {"none listed", {}, 1, {}, {}},
      {"more than asked, in the host's order", {5, 0, 2}, 1, {5}, {0, 2}},
      {"never more than four", {0, 1, 2, 3, 4, 5}, 9, {0, 1, 2, 3}, {4, 5}},
      {"asking for none takes one", {0, 1}, 0, {0}, {1}},
      {"refused ids once, and never an admitted one", {0, 7, 7, 0, 3}, 1, {0}, {3, 7}},
  };
  for (const auto& c : cases) {
    const ScreenAdmission screens = admit_screens(screens_listed(c.listed), c.asked);
    EXPECT_EQ(ids(screens.admitted), c.admitted) << c.name;
    EXPECT_EQ(screens.refused, c.refused) << c.name;
  }
  const ScreenAdmission many = admit_screens(screens_listed({0, 1, 2}), 1);
  EXPECT_TRUE(screen_refused(many.refused, 2));
  EXPECT_FALSE(screen_refused(many.refused, 0));
  EXPECT_FALSE(screen_refused(many.refused, 9));  // never listed: unadvertised, not refused
}

// A refusal must leave the time of the last ask alone. Had the try at 999 ms moved it, the one at
// 1000 ms would see a gap of 1 ms and fail. The final call is at t0, earlier than the ask granted
// at 1001 ms, so it is refused.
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

// The codec is tested before the limiter is touched, so last_ask stays empty and a later ask for
// another codec would not be held back.
TEST(KeyframeLimiter, IntraOnlyCodecsNeverAskAndLeaveTheLimiterAlone) {
  for (const VideoCodec codec : {VideoCodec::Mjpeg, VideoCodec::Rle, VideoCodec::Qoi}) {
    KeyframeLimiter limiter;
    EXPECT_FALSE(keyframe_ask_allowed(limiter, intra_only(codec), SessionClock::time_point{}));
    EXPECT_FALSE(limiter.last_ask.has_value());
  }
  EXPECT_FALSE(intra_only(VideoCodec::H264));
  EXPECT_FALSE(intra_only(VideoCodec::Av1));
}

// Once an ask is outstanding, the waiting flag no longer counts: at 750 ms a waiting screen gets
// nothing, and at 1000 ms the repeat goes out although no screen is said to wait.
TEST(KeyframeLimiter, TickAsksForAWaitingScreenThenRepeatsEverySecond) {
  const SessionClock::time_point t0{};
  KeyframeLimiter limiter;
  EXPECT_FALSE(keyframe_tick_allowed(limiter, false, t0));  // nothing waits, nothing asked
  EXPECT_TRUE(keyframe_tick_allowed(limiter, true, t0));
  EXPECT_FALSE(keyframe_tick_allowed(limiter, true, t0 + 750ms));
  EXPECT_TRUE(keyframe_tick_allowed(limiter, false, t0 + 1000ms));  // unanswered
}

// The capture has to exist before the two calls whose lines it collects. The second call passes
// neither monitor nor codec, which must show as a dash and not as monitor 0 or a default codec.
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

// A gate over one screen whose clock moves two seconds on every read, so the limiter never
// holds an ask back, and a decode queue of one place.
struct GateFixture {
  // Members are built in this order, and later ones depend on earlier ones: the gate takes the
  // counters and the read count, and the queue takes the context's executor.
  asio::io_context io;
  std::shared_ptr<DatagramCounters> datagram = std::make_shared<DatagramCounters>();
  std::shared_ptr<int> reads = std::make_shared<int>(0);
  // The clock lambda holds its own share of the read count. The count is used before it is raised,
  // so successive reads give 0 s, 2 s, 4 s and so on.
  VideoAdmission gate{[reads = reads] { return SessionClock::time_point{} + (*reads)++ * 2s; },
                      datagram, kDecodeStallLimit};
  DecodeQueue queue{io.get_executor(), 1};

  GateFixture() { gate.take_screens(admit_screens(screens_listed({0}), 1)); }

  // The gate takes the packet by reference, so the copy held here must outlive the coroutine; it
  // does, because run returns only when the context has no work left. The context is then stopped,
  // and without restart the next pass would never run. The final get rethrows whatever the
  // coroutine threw.
  VideoPassage pass(protocol::EncodedPacket p) {
    auto passing = asio::co_spawn(io, gate.pass(p, queue), asio::use_future);
    io.run();
    io.restart();
    return passing.get();
  }
};

// The payload is ten bytes, so the gate's byte total shows how many of these packets it saw.
protocol::EncodedPacket h264(uint16_t monitor, uint64_t pts, uint64_t rung = 0) {
  protocol::EncodedPacket p = packet(monitor, pts);
  p.codec = VideoCodec::H264;
  p.rung = rung;
  p.data = std::vector<uint8_t>(10, 0);
  return p;
}

// The filler takes the queue's only place and nothing receives it, so the packet meets a full
// queue on the first try and again after the wait. Both asks pass the limiter because the clock is
// read for the drift at 0 s, for the first ask at 2 s and for the second at 4 s.
TEST(VideoGate, AStuckDecoderDropsThePacketAndItsAsksComeInOrder) {
  log::Capture capture;
  GateFixture f;
  protocol::EncodedPacket filler = h264(0, 1);
  ASSERT_EQ(f.queue.try_send(filler), QueueSend::Taken);
  f.datagram->frames_missing = 1;  // a frame never arrived since the last packet

  const VideoPassage passage = f.pass(h264(0, 100, 2));
  EXPECT_TRUE(passage.queued);
  EXPECT_FALSE(passage.decoder_gone);
  EXPECT_EQ(passage.asks, (std::vector<KeyframeAsk>{
                              {KeyframeReason::DecoderBehind, 0, VideoCodec::H264},
                              {KeyframeReason::NeverArrived, std::nullopt, VideoCodec::H264}}));
  EXPECT_EQ(f.gate.counters().stall_drops, 1u);
  EXPECT_EQ(f.gate.counters().dec_stalls, 1u);
  EXPECT_EQ(f.gate.decoder_stalls(), 1u);
  EXPECT_EQ(f.gate.rungs(), (std::vector<uint64_t>{2}));
  EXPECT_EQ(f.gate.video_bytes(), 10u);
  EXPECT_EQ(f.queue.waiting(), 1u);  // the filler alone

  // Only the first drop is warned about.
  (void)f.pass(h264(0, 200));
  EXPECT_EQ(f.gate.counters().stall_drops, 2u);
  EXPECT_EQ(capture
                .with_message("video: the decoder is slower than frames are arriving; dropping "
                              "a frame and asking for a keyframe rather than stalling the "
                              "session. Watch dec_ms and dec_stalls on the lines below")
                .size(),
            1u);
}

// Three packets of ten bytes go in before the close, but only the first is admitted, so the total
// is 30 bytes while monitor 0 counts one packet. Monitor 5 was not admitted and is turned away
// without an ask; the repeat of pts 100 is late and brings one.
TEST(VideoGate, PacketsThatNeverReachTheQueue) {
  GateFixture f;
  EXPECT_TRUE(f.pass(h264(0, 100)).queued);
  const VideoPassage unplaceable = f.pass(h264(5, 200));
  EXPECT_FALSE(unplaceable.queued);
  EXPECT_TRUE(unplaceable.asks.empty());
  const VideoPassage late = f.pass(h264(0, 100));
  EXPECT_FALSE(late.queued);
  EXPECT_EQ(late.asks,
            (std::vector<KeyframeAsk>{{KeyframeReason::ArrivedLate, 0, VideoCodec::H264}}));
  EXPECT_EQ(f.gate.counters().unplaceable_packets, 1u);
  EXPECT_EQ(f.gate.counters().late_packets, 1u);
  EXPECT_EQ(f.gate.monitor_packets(), (std::vector<std::pair<uint16_t, uint64_t>>{{0, 1}}));
  EXPECT_EQ(f.gate.video_bytes(), 30u);  // every packet's bytes count, placed or not

  // With the receiver closed, pass returns before it reaches the loss check, so the missing frame
  // set on the next line leads to no ask.
  f.queue.close_receiver();
  f.datagram->frames_missing = 1;
  const VideoPassage gone = f.pass(h264(0, 300));
  EXPECT_TRUE(gone.decoder_gone);
  EXPECT_TRUE(gone.asks.empty());
}

// A long session holds what a short one does: the rungs kept are the latest few, and a
// million packets through the gate leave its heap where it was.
TEST(VideoGate, AMillionPacketsKeepItsMemoryBoundedAndTheLatestRungs) {
  constexpr uint64_t kPackets = 1'000'000;
  GateFixture f;
  uint64_t queued = 0;
  // The watch starts after the fixture is built, so the limit below covers growth during the run
  // and not the gate's own set-up.
  const tavren::testing::AllocationWatch heap;
  auto passing = asio::co_spawn(
      f.io,
      [&]() -> asio::awaitable<void> {
        // The loop index serves as pts and rung, so each packet is newer than the one before and
        // is admitted. Taking the packet out again on each turn keeps the single queue place free,
        // and no turn has to wait for room.
        for (uint64_t i = 1; i <= kPackets; ++i) {
          protocol::EncodedPacket p = packet(0, i);  // no bytes, to keep the run short
          p.codec = VideoCodec::H264;
          p.rung = i;
          const VideoPassage passage = co_await f.gate.pass(p, f.queue);
          if (passage.queued) ++queued;
          (void)f.queue.receive();  // the decode thread's part
        }
      },
      asio::use_future);
  f.io.run();
  passing.get();
  if (tavren::testing::AllocationWatch::available()) {
    EXPECT_LT(heap.peak_above_start(), 64u * 1024u);
  }
  EXPECT_EQ(queued, kPackets);
  const std::vector<uint64_t> rungs = f.gate.rungs();
  ASSERT_EQ(rungs.size(), RecentRungs::kKept);
  // The kept rungs are the last kKept of the run. Were kKept 8, they would be 999,993 to
  // 1,000,000, hence the plus one.
  EXPECT_EQ(rungs.front(), kPackets - RecentRungs::kKept + 1);
  EXPECT_EQ(rungs.back(), kPackets);
  EXPECT_EQ(f.gate.monitor_packets(), (std::vector<std::pair<uint16_t, uint64_t>>{{0, kPackets}}));
}

}  // namespace
}  // namespace tavren::media
