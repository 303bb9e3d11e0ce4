/*
 * Feeds hand-made datagrams to a receiver and checks what reaches the channel, the counters, the
 * shared marks and the log. Frames are encoded and cut into shards as a sender would, then passed
 * to handle() one at a time on the test's own thread, so the results can be read right after each
 * call. The last tests drive the release order directly, without shards, and probe the top of the
 * frame id range.
 */
#include <limits>

#include <gtest/gtest.h>

#include "env/log.hpp"
#include "media/datagram/datagram_receiver.hpp"
#include "peers/fec_shard_sender.hpp"

namespace tavren::media {
namespace {

using protocol::AudioPacket;
using protocol::EncodedPacket;
using protocol::MediaHostToClient;
using tavren::testing::cut_frame;
using tavren::testing::ShardHeaderFields;
using tavren::testing::ShardPlan;
using Bytes = std::vector<uint8_t>;

// With packet_for()'s sizes this gives two blocks a frame, (4, 2) and (2, 1), thus nine datagrams.
// The exact counts in the tests below rest on that, so a change of plan or packet size changes
// them too.
constexpr ShardPlan kPlan{.shard_payload = 16, .max_data_shards = 4, .parity_ratio = 0.5};

EncodedPacket packet_for(uint64_t frame_id) {
  EncodedPacket packet;
  // Frame 1 gets 1016, frame 2 gets 1032; each id has its own pts, so a list of pts values shows
  // which frames came out and in what order.
  packet.pts_ms = 1000 + frame_id * 16;
  packet.width = 1920;
  packet.height = 1080;
  packet.data = Bytes(40 + frame_id % 7, static_cast<uint8_t>(frame_id));
  return packet;
}

// The datagrams of one frame, data shards before parity.
std::vector<Bytes> frame_datagrams(uint64_t frame_id) {
  std::vector<Bytes> out;
  const Bytes frame = tavren::testing::encode_frame(packet_for(frame_id));
  for (auto& shard : cut_frame(frame_id, frame, kPlan))
    out.push_back(std::move(shard.datagram));
  return out;
}

// One receive task's surroundings: the channel, the link statistics, the shared cells.
class Harness {
 public:
  std::vector<MediaHostToClient> messages;
  bool channel_open = true;
  std::vector<std::pair<FecStats, uint32_t>> published;
  std::shared_ptr<DatagramCounters> counters = std::make_shared<DatagramCounters>();
  std::shared_ptr<StreamPtsMark> stream_pts = std::make_shared<StreamPtsMark>();
  std::shared_ptr<DatagramFrameMark> frame_mark = std::make_shared<DatagramFrameMark>();

  // The callbacks capture `this`, so the harness must be declared before the receivers that use
  // it. Calling this twice gives two receivers that share the channel, counters and marks, like
  // two tasks of one session.
  DatagramShared shared() {
    return DatagramShared{
        [this](MediaHostToClient message) {
          // A closed channel refuses the message without recording it, so `messages` holds only
          // what was accepted.
          if (!channel_open) return false;
          messages.push_back(std::move(message));
          return true;
        },
        [this](const FecStats& stats, uint32_t run) { published.emplace_back(stats, run); },
        counters, stream_pts, frame_mark};
  }

  std::vector<uint64_t> released_pts() const {
    std::vector<uint64_t> pts;
    for (const auto& m : messages) {
      if (const auto* p = std::get_if<MediaHostToClient::Packet>(&m.message))
        pts.push_back(p->packet.pts_ms);
    }
    return pts;
  }
};

std::vector<uint64_t> pts_of(std::initializer_list<uint64_t> frame_ids) {
  std::vector<uint64_t> pts;
  for (uint64_t id : frame_ids)
    pts.push_back(packet_for(id).pts_ms);
  return pts;
}

// A failed ASSERT leaves only this helper, not the calling test, which goes on to its own checks.
void send_frame(DatagramReceiver& receiver, uint64_t frame_id) {
  for (const auto& datagram : frame_datagrams(frame_id))
    ASSERT_TRUE(receiver.handle(datagram));
}

AudioPacket audio(uint64_t seq) {
  return AudioPacket{seq, seq * 20, protocol::AudioCodec::Opus, 48000, 2, Bytes{1, 2, 3}};
}

TEST(DatagramReceiver, AudioGoesOnPreviousFirstThenCurrent) {
  Harness harness;
  DatagramReceiver receiver(harness.shared());
  log::Capture capture;
  // The datagram carries the current packet and a repeat of the one before it; 7 is handed on
  // before 8 to keep the sequence in order.
  EXPECT_TRUE(receiver.handle(tavren::testing::audio_datagram({audio(8), audio(7)})));
  EXPECT_TRUE(receiver.handle(tavren::testing::audio_datagram({audio(9), std::nullopt})));
  std::vector<uint64_t> seqs;
  for (const auto& m : harness.messages)
    seqs.push_back(std::get<MediaHostToClient::Audio>(m.message).packet.seq);
  EXPECT_EQ(seqs, (std::vector<uint64_t>{7, 8, 9}));

  // Kind 2 is audio, but two bytes cannot hold a packet. The call still returns true: a bad
  // datagram is logged and must not end the task.
  EXPECT_TRUE(receiver.handle(Bytes{2, 0, 0}));
  const auto failed = capture.with_message("audio datagram did not decode");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, log::Level::Debug);
  EXPECT_EQ(failed[0].target, "vesk_media::pipeline");
  EXPECT_TRUE(failed[0].field("error").has_value());

  harness.channel_open = false;
  EXPECT_FALSE(receiver.handle(tavren::testing::audio_datagram({audio(10), audio(9)})));
}

TEST(DatagramReceiver, EmptyUnknownAndShortDatagramsAreDroppedSilently) {
  Harness harness;
  DatagramReceiver receiver(harness.shared());
  log::Capture capture;
  // Kinds 0, 3 and 255 are not defined. The last entry is twenty bytes of value 1, so a video kind
  // byte and 19 bytes of header, one short of the 20 needed.
  for (const Bytes& datagram : {Bytes{}, Bytes{0, 1, 2}, Bytes{3}, Bytes{255}, Bytes(20, 1)})
    EXPECT_TRUE(receiver.handle(datagram));
  EXPECT_TRUE(harness.messages.empty());
  EXPECT_TRUE(capture.events().empty());
  EXPECT_EQ(harness.counters->shards_rx.load(), 0u);
  EXPECT_EQ(harness.frame_mark->value(), 0u);
}

TEST(DatagramReceiver, ShardsOfUnbuildableBlocksAreRefusedBeforeAnyMarkMoves) {
  Harness harness;
  DatagramReceiver receiver(harness.shared());
  // The highest id makes a slip visible: had a refused shard moved the mark, frame 1 below would
  // look long past and never come out.
  const uint64_t top = std::numeric_limits<uint64_t>::max();
  // The first block has no data shards; the second has 200 + 57 = 257 shards, one over the limit.
  for (const auto& header : {ShardHeaderFields{top, 0, 1, 0, 4, 0, 10},
                             ShardHeaderFields{top, 0, 255, 200, 57, 3, 10}}) {
    EXPECT_TRUE(receiver.handle(tavren::testing::shard_datagram(header, Bytes(10))));
  }
  EXPECT_EQ(harness.counters->shards_refused.load(), 2u);
  EXPECT_EQ(harness.counters->shards_rx.load(), 0u);
  EXPECT_EQ(harness.frame_mark->value(), 0u);
  EXPECT_EQ(receiver.fec().frames_in_assembly(), 0u);
  // The session's frames still flow.
  send_frame(receiver, 1);
  EXPECT_EQ(harness.released_pts(), pts_of({1}));
}

TEST(DatagramReceiver, AGapIsSkippedWhenAThirdFrameWaits) {
  Harness harness;
  DatagramReceiver receiver(harness.shared());
  log::Capture capture;
  send_frame(receiver, 1);
  EXPECT_EQ(harness.released_pts(), pts_of({1}));
  // Frame 2 never comes. Frames 3 and 4 are complete but are held back in case it does; the third
  // waiting frame, 5, ends the wait and lets all three out.
  send_frame(receiver, 3);
  send_frame(receiver, 4);
  EXPECT_EQ(harness.released_pts(), pts_of({1}));
  EXPECT_EQ(receiver.release().waiting(), 2u);
  send_frame(receiver, 5);
  EXPECT_EQ(harness.released_pts(), pts_of({1, 3, 4, 5}));
  EXPECT_EQ(harness.counters->frames_gone.load(), 1u);
  EXPECT_EQ(harness.counters->frames_done.load(), 4u);
  EXPECT_EQ(harness.counters->frames_missing.load(), 1u);
  const auto skipped = capture.with_message("datagram frame never completed; skipping the gap");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].level, log::Level::Debug);
  EXPECT_EQ(skipped[0].field("skipped_from"), "2");
  EXPECT_EQ(skipped[0].field("resumed_at"), "3");
}

TEST(DatagramReceiver, FramesTheStreamAlreadyPassedAreDropped) {
  Harness harness;
  DatagramReceiver receiver(harness.shared());
  log::Capture capture;
  // A pts equal to the stream's counts as delivered, so frame 2 at 1032 is dropped and frame 3 at
  // 1048 passes. The dropped frame still takes its turn in the order, or 3 would be left waiting
  // for it.
  harness.stream_pts->raise_to(packet_for(2).pts_ms);
  send_frame(receiver, 2);
  send_frame(receiver, 3);
  EXPECT_EQ(harness.released_pts(), pts_of({3}));
  const auto older =
      capture.with_message("datagram frame is older than the stream has already delivered");
  ASSERT_EQ(older.size(), 1u);
  EXPECT_EQ(older[0].level, log::Level::Trace);
  EXPECT_EQ(older[0].field("pts_ms"), std::to_string(packet_for(2).pts_ms));
  EXPECT_EQ(older[0].field("stream_pts_ms"), std::to_string(packet_for(2).pts_ms));
}

TEST(DatagramReceiver, AFrameThatDoesNotDecodeIsCountedAndDropped) {
  Harness harness;
  DatagramReceiver receiver(harness.shared());
  log::Capture capture;
  // The three bytes survive cutting and reassembly but are no encoded packet. The frame therefore
  // counts as done, since the shards were enough, and fails only at the decoding step. The parity
  // shards that follow must not cause a second warning.
  for (auto& shard : cut_frame(1, Bytes{1, 2, 3}, kPlan))
    EXPECT_TRUE(receiver.handle(shard.datagram));
  EXPECT_TRUE(harness.messages.empty());
  EXPECT_EQ(harness.counters->frames_done.load(), 1u);
  const auto warned = capture.with_message("reassembled frame did not decode");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
}

TEST(DatagramReceiver, TotalsAreCopiedAndPublishedWithEachShard) {
  Harness harness;
  DatagramReceiver receiver(harness.shared());
  // Each frame is a block of (4, 2) and a block of (2, 1).
  auto lossy = frame_datagrams(1);
  ASSERT_EQ(lossy.size(), 9u);
  ASSERT_TRUE(receiver.handle(lossy[0]));  // frame 1 gets one shard only
  send_frame(receiver, 2);
  // Frame 4 is three ahead of frame 1, which is what gives 1 up.
  send_frame(receiver, 4);  // abandons 1
  // One shard of frame 1 plus nine each of frames 2 and 4.
  EXPECT_EQ(harness.counters->shards_rx.load(), 19u);
  EXPECT_EQ(harness.counters->frames_lost.load(), 1u);
  // Frame 1: five empty slots and a block that never started. Frames 2 and 4 complete
  // before the last parity shard of their second block, which is left out.
  EXPECT_EQ(harness.counters->shards_missing.load(), 6u);
  // Frame 1 has the six slots of its first block and one for the block never seen, 7 in all, of
  // which 6 are empty. Frames 2 and 4 have nine slots less the trailing one.
  EXPECT_EQ(harness.counters->shards_expected.load(), 7u + 8u + 8u);
  EXPECT_EQ(harness.counters->frames_missing.load(), 1u);  // 3 never came
  ASSERT_EQ(harness.published.size(), 19u);
  EXPECT_EQ(harness.published.back().first, receiver.fec().stats());
  // The abandoned frame's run is handed over once.
  uint32_t runs = 0;
  for (const auto& [stats, run] : harness.published)
    runs += run;
  // The five empty slots of the first block and the single entry for the second lie side by side,
  // so they form one run of 6. Summing over all publications shows that it was not reported again
  // with later shards.
  EXPECT_EQ(runs, 6u);
}

TEST(DatagramReceiver, AClosedChannelEndsTheTaskAtTheNextRelease) {
  Harness harness;
  DatagramReceiver receiver(harness.shared());
  harness.channel_open = false;
  const auto datagrams = frame_datagrams(1);
  bool open = true;
  // Shards that complete nothing do not touch the channel, so the closure is noticed only when the
  // frame is released. After the first false, handle() is not called again.
  for (const auto& datagram : datagrams)
    open = open && receiver.handle(datagram);
  EXPECT_FALSE(open);
}

TEST(DatagramReceiver, ATaskStopsWaitingForFramesTheOtherPathPassed) {
  Harness harness;
  DatagramReceiver relay(harness.shared());
  DatagramReceiver direct(harness.shared());
  send_frame(relay, 1);
  // Leaves relay holding a complete frame 3 that direct then delivers itself.
  send_frame(relay, 3);  // waits for 2
  for (uint64_t id = 2; id <= 6; ++id)
    send_frame(direct, id);
  EXPECT_EQ(harness.frame_mark->value(), 7u);
  // The mark of 7 tells relay that the ids before it were seen elsewhere, so it gives up 3 instead
  // of sending it a second time, and 7 goes out without waiting for 4 to 6.
  send_frame(relay, 7);
  EXPECT_EQ(relay.release().own_highest(), 7u);
  EXPECT_EQ(relay.release().waiting(), 0u);
  // Relay: 1, then 7 (3 was given up); direct: 2 to 6.
  EXPECT_EQ(harness.released_pts(), pts_of({1, 2, 3, 4, 5, 6, 7}));
}

TEST(FrameRelease, CatchUpClearsOnlyWhatTheMarkPassed) {
  FrameRelease release;
  // A mark of 0 means that no frame has been seen; it must not be taken as a highest id of its
  // own.
  release.catch_up_with_mark(0);
  EXPECT_FALSE(release.own_highest());
  (void)release.admit(10, packet_for(10));
  (void)release.admit(12, packet_for(12));
  (void)release.admit(14, packet_for(14));
  ASSERT_EQ(release.next_release(), 11u);  // 10 went out; 12, 14 wait
  release.catch_up_with_mark(11);          // the other task saw 10: nothing to give up
  EXPECT_EQ(release.next_release(), 11u);
  EXPECT_EQ(release.own_highest(), 10u);
  // Ids below 13 are passed: 12 is given up and becomes the highest id, while 14 lies beyond the
  // mark and stays.
  release.catch_up_with_mark(13);
  EXPECT_FALSE(release.next_release());
  EXPECT_EQ(release.waiting(), 1u);
  EXPECT_EQ(release.own_highest(), 12u);
  release.catch_up_with_mark(12);  // an older mark changes nothing
  EXPECT_EQ(release.own_highest(), 12u);
}

TEST(FrameRelease, LateFramesAndJumpedIds) {
  FrameRelease release;
  // The result is the number of ids jumped over: none for the first frame, 3 for 14 after 10 (11,
  // 12 and 13), and none for 12, which is behind the highest. That late arrival does not lower the
  // highest either, so 15 follows 14 without a gap.
  EXPECT_EQ(release.note_shard_frame(10), 0u);
  EXPECT_EQ(release.note_shard_frame(14), 3u);
  EXPECT_EQ(release.note_shard_frame(12), 0u);
  EXPECT_EQ(release.note_shard_frame(15), 0u);
  (void)release.admit(5, packet_for(5));
  EXPECT_TRUE(release.is_late(4));
  EXPECT_FALSE(release.is_late(6));

  // At the top of the id range the next id saturates instead of wrapping to 0.
  FrameRelease top;
  const uint64_t last = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(top.note_shard_frame(last), 0u);
  // With a next id wrapped to 0, frame 5 would look like a jump over 0 to 4.
  EXPECT_EQ(top.note_shard_frame(5), 0u);
  EXPECT_EQ(top.note_shard_frame(last), 0u);
}

TEST(DatagramFrameMark, SaturatesAtTheTopFrameId) {
  Harness harness;
  DatagramReceiver receiver(harness.shared());
  const uint64_t last = std::numeric_limits<uint64_t>::max();
  // One shard of a (2, 1) block cannot complete the frame, yet it raises the mark. One past the
  // top id would be 0, which reads as no frame seen, so the mark stays at the top.
  ASSERT_TRUE(receiver.handle(
      tavren::testing::shard_datagram(ShardHeaderFields{last, 0, 1, 2, 1, 0, 8}, Bytes(4))));
  EXPECT_EQ(harness.frame_mark->value(), last);
}

}  // namespace
}  // namespace tavren::media
