/*
 * Runs the decode loop on a real thread over a queue filled beforehand, then checks which packets
 * reached the sink, what feedback came back and why the loop ended. The sink and the loop's result
 * are plain data shared with that thread; they are read only after the join, so they need no lock.
 */
#include "media/session/decode_thread.hpp"

#include <new>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>

#include "env/log.hpp"

namespace tavren::media {
namespace {

using protocol::VideoCodec;

// Throws before recording, so the packet that runs out of memory is missing from the decoded list.
class RecordingSink final : public FrameSink {
 public:
  void new_monitor(uint16_t monitor_id) override { monitors.push_back(monitor_id); }
  bool decode(uint16_t, MonitorDecoders&, const protocol::EncodedPacket& packet) override {
    if (packet.pts_ms == out_of_memory_at) throw std::bad_alloc();
    decoded_pts.push_back(packet.pts_ms);
    return true;
  }
  std::vector<uint16_t> monitors;
  std::vector<uint64_t> decoded_pts;
  std::optional<uint64_t> out_of_memory_at;
};

protocol::EncodedPacket packet(uint16_t monitor, uint64_t pts, bool keyframe,
                               VideoCodec codec = VideoCodec::H264) {
  protocol::EncodedPacket p;
  p.monitor_id = monitor;
  p.pts_ms = pts;
  p.keyframe = keyframe;
  p.codec = codec;
  return p;
}

struct DecodeRun {
  asio::io_context io;
  DecodeQueue queue{io.get_executor(), 64};
  RecordingSink sink;
  std::atomic<uint64_t> awaiting{0};
  std::pair<FeedbackQueue::Sender, FeedbackQueue::Receiver> feedback = FeedbackQueue::make();
  DecodeLoopEnd end = DecodeLoopEnd::Finished;

  std::vector<DecodeFeedback> run(std::vector<protocol::EncodedPacket> packets) {
    for (auto& p : packets)
      EXPECT_EQ(queue.try_send(p), QueueSend::Taken);
    // Closing before the loop starts lets it drain what is queued and then return; otherwise the
    // join could wait forever for another packet.
    queue.close_sender();
    {
      std::thread thread(
          [&, sender = feedback.first] { end = run_decode_loop(queue, sink, awaiting, sender); });
      thread.join();
    }
    std::vector<DecodeFeedback> out;
    // The loop has ended by now, so an empty receive means there is no more feedback, not that
    // some is still to come.
    while (auto item = feedback.second.try_receive())
      out.push_back(*item);
    return out;
  }
};

// Packets held back still produce feedback, so five packets give five entries although only
// timestamps 3 and 4 are decoded.
TEST(DecodeThread, HoldsEachMonitorBackUntilItsFirstKeyframe) {
  log::Capture capture;
  DecodeRun run;
  const auto feedback = run.run({packet(0, 1, false), packet(1, 1, false), packet(0, 2, false),
                                 packet(0, 3, true), packet(0, 4, false)});
  // Monitor 1 never got its keyframe: it is still counted.
  EXPECT_EQ(run.awaiting.load(), 1U);
  EXPECT_EQ(run.sink.decoded_pts, (std::vector<uint64_t>{3, 4}));
  ASSERT_EQ(feedback.size(), 5U);
  EXPECT_EQ(feedback[0], (DecodeFeedback{0, VideoCodec::H264, false, true}));
  EXPECT_EQ(feedback[1], (DecodeFeedback{1, VideoCodec::H264, false, true}));
  // Entry 3 belongs to the keyframe with timestamp 3, where both flags flip for monitor 0.
  EXPECT_EQ(feedback[3], (DecodeFeedback{0, VideoCodec::H264, true, false}));
  // The sink hears of a monitor once, at its first packet, even when that packet is held back.
  EXPECT_EQ(run.sink.monitors, (std::vector<uint16_t>{0, 1}));
  EXPECT_EQ(
      capture.with_message("decode: first keyframe for this monitor; the decoder is live").size(),
      1U);
}

// The packet is deliberately not marked as a keyframe, yet it must be decoded and leave no monitor
// waiting. Each codec gets a fresh run, so nothing carries over.
TEST(DecodeThread, IntraOnlyCodecsAreLiveFromTheFirstPacket) {
  for (const VideoCodec codec : {VideoCodec::Mjpeg, VideoCodec::Rle, VideoCodec::Qoi}) {
    DecodeRun run;
    const auto feedback = run.run({packet(0, 1, false, codec)});
    EXPECT_EQ(run.awaiting.load(), 0U);
    ASSERT_EQ(feedback.size(), 1U);
    EXPECT_TRUE(feedback[0].decoded);
  }
}

TEST(DecodeThread, EndsWhenTheSessionDroppedTheFeedbackReceiver) {
  DecodeRun run;
  auto [sender, receiver] = FeedbackQueue::make();
  { auto gone = std::move(receiver); }
  // The loop now reports into a channel whose receiver was destroyed in the scope above. It finds
  // that out only when it reports on the first packet, after decoding it, so the second is never
  // decoded.
  run.feedback.first = sender;
  run.run({packet(0, 1, true), packet(0, 2, false)});
  EXPECT_EQ(run.sink.decoded_pts, (std::vector<uint64_t>{1}));  // the packet in hand is decoded
}

// Running out of memory ends the thread, not the process: the queue closes behind it, so
// the session sees the decoder gone.
TEST(DecodeThread, RunningOutOfMemoryEndsTheLoopAndClosesTheQueue) {
  DecodeRun run;
  run.sink.out_of_memory_at = 2;
  // The second packet throws, so the third stays undecoded although it was already queued.
  run.run({packet(0, 1, true), packet(0, 2, false), packet(0, 3, false)});
  EXPECT_EQ(run.end, DecodeLoopEnd::OutOfMemory);
  EXPECT_EQ(run.sink.decoded_pts, (std::vector<uint64_t>{1}));
  auto late = packet(0, 4, false);
  EXPECT_EQ(run.queue.try_send(late), QueueSend::Closed);
}

}  // namespace
}  // namespace tavren::media
