/*
 * Feeds chosen shards of test frames to a FecReceiver and checks which frames come out and how
 * losses are counted. cut_frame yields the datagrams, parsed() turns one into a Shard, and feed()
 * passes shards in the order of its index list and gathers the frames released. Counters,
 * abandoned ids and the highest id seen build up inside a receiver, so expected values depend on
 * everything fed to that receiver before.
 */
#include <algorithm>
#include <numeric>

#include <gtest/gtest.h>

#include "media/datagram/fec_receiver.hpp"
#include "peers/fec_shard_sender.hpp"
#include "support/result_matchers.hpp"

namespace tavren::media {
namespace {

using tavren::testing::cut_frame;
using tavren::testing::CutShard;
using tavren::testing::ShardHeaderFields;
using tavren::testing::ShardPlan;
using Bytes = std::vector<uint8_t>;

Bytes frame_bytes(size_t size, uint8_t seed) {
  // std::iota wraps at 256, so seed 250 runs 250 to 255 and on from 0. Neighbouring shards of 10
  // bytes differ, which lets a misplaced shard show.
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), seed);
  return bytes;
}

Shard parsed(const CutShard& cut) {
  // The datagram opens with one byte that is not part of the shard header, so parsing starts
  // behind it.
  auto shard = parse_shard(std::span(cut.datagram).subspan(1));
  EXPECT_TRUE(shard.ok());
  return std::move(*shard);
}

// Frames of one block of K = 4 data and M = 2 parity shards of 10 bytes.
constexpr ShardPlan kFourTwo{.shard_payload = 10, .max_data_shards = 4, .parity_ratio = 0.5};

std::vector<CutShard> four_two_frame(uint64_t id) {
  // 40 bytes make four data shards of 10, indices 0 to 3; parity takes 4 and 5. The id's low byte
  // is the seed, so frames with neighbouring ids differ in content.
  return cut_frame(id, frame_bytes(40, static_cast<uint8_t>(id)), kFourTwo);
}

// Feeds the shards with the given indices; the frames completed.
std::vector<Bytes> feed(FecReceiver& receiver, const std::vector<CutShard>& shards,
                        std::initializer_list<size_t> indices) {
  std::vector<Bytes> done;
  for (size_t i : indices) {
    if (auto frame = receiver.accept_shard(parsed(shards[i]))) done.push_back(std::move(*frame));
  }
  return done;
}

TEST(ShardHeader, ReadsBigEndianFieldsAndKeepsThePayload) {
  // No two header bytes are equal, so a swapped field or byte order fails. The widths add up to 8
  // + 1 + 1 + 2 + 2 + 2 + 4 = 20 bytes.
  const ShardHeaderFields header{0x0102030405060708, 3, 7, 0x0A0B, 0x0C0D, 0x0E0F, 0x10111213};
  const Bytes datagram = tavren::testing::shard_datagram(header, Bytes{0xAA, 0xBB});
  auto shard = parse_shard(std::span(datagram).subspan(1));
  ASSERT_THAT(shard, testing::IsOk());
  EXPECT_EQ(shard->frame_id, 0x0102030405060708u);
  EXPECT_EQ(shard->block_index, 3);
  EXPECT_EQ(shard->block_count, 7);
  EXPECT_EQ(shard->data_shards, 0x0A0Bu);
  EXPECT_EQ(shard->parity_shards, 0x0C0Du);
  EXPECT_EQ(shard->shard_index, 0x0E0Fu);
  EXPECT_EQ(shard->block_len, 0x10111213u);
  EXPECT_EQ(shard->payload, (Bytes{0xAA, 0xBB}));

  // The header alone is a shard with an empty payload; one byte less is not.
  const Bytes bare(datagram.begin() + 1, datagram.begin() + 21);
  ASSERT_THAT(parse_shard(bare), testing::IsOk());
  EXPECT_TRUE(parse_shard(bare)->payload.empty());
  EXPECT_THAT(parse_shard(std::span(bare).first(19)),
              testing::HasError("shard datagram too short: 19 < 20"));
}

TEST(FecReceiver, AFrameInAnyOrderIsReleasedOnceAndLaterShardsCountNothing) {
  FecReceiver receiver(2);
  const auto shards = four_two_frame(1);
  // Any K = 4 shards are enough: data 5 of this list is parity and stands in for data shard 2, so
  // the frame comes out with the fourth shard.
  auto done = feed(receiver, shards, {5, 1, 3, 0});
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done.front(), frame_bytes(40, 1));
  // Shards 2 and 4 and a repeated 0 arrive after completion. They must neither release the frame
  // again nor open a new assembly for it.
  EXPECT_TRUE(feed(receiver, shards, {2, 4, 0}).empty());
  EXPECT_EQ(receiver.stats().late_shards, 0u);
  EXPECT_EQ(receiver.stats().frames_counted, 1u);
  EXPECT_EQ(receiver.delivered(), 1u);
  EXPECT_EQ(receiver.frames_in_assembly(), 0u);
}

TEST(FecReceiver, AnyTwoLostRebuildThreeLostAbandonOnceFrameThreeAhead) {
  for (size_t a = 0; a < 6; ++a) {
    for (size_t b = a + 1; b < 6; ++b) {
      // Each of the 15 pairs needs a new receiver, because one that has already completed frame 7
      // would ignore its shards.
      FecReceiver receiver(2);
      const auto shards = four_two_frame(7);
      std::vector<Bytes> done;
      for (size_t i = 0; i < 6; ++i) {
        if (i == a || i == b) continue;
        if (auto frame = receiver.accept_shard(parsed(shards[i]))) done.push_back(*frame);
      }
      ASSERT_EQ(done.size(), 1u) << a << "," << b;
      EXPECT_EQ(done.front(), frame_bytes(40, 7));
    }
  }

  FecReceiver receiver(2);
  // Three shards are one short of K = 4, so frame 7 stays in assembly.
  EXPECT_TRUE(feed(receiver, four_two_frame(7), {0, 2, 4}).empty());
  EXPECT_TRUE(feed(receiver, four_two_frame(9), {0}).empty());
  EXPECT_EQ(receiver.stats().frames_abandoned, 0u);  // 9 is only two ahead
  // At depth 2 a frame is given up once a newer id is more than 2 ahead: 9 - 7 = 2 keeps it, 10 -
  // 7 = 3 does not.
  EXPECT_TRUE(feed(receiver, four_two_frame(10), {0}).empty());
  EXPECT_EQ(receiver.stats().frames_abandoned, 1u);
  // No frame was released here, yet delivered() reads 7: abandoning a frame moves it forward too.
  EXPECT_EQ(receiver.delivered(), 7u);
  EXPECT_EQ(receiver.abandoned_ids(), std::deque<uint64_t>{7});
  // Every empty slot of an abandoned frame counts, trailing parity included: runs 1, 1, 1.
  EXPECT_EQ(receiver.stats().shards_missing, 3u);
  EXPECT_EQ(receiver.stats().shards_expected, 6u);
  EXPECT_EQ(receiver.stats().bursts, 3u);
  EXPECT_EQ(receiver.stats().longest_run, 1u);
  // Taking the value also resets it, so the second call reads 0.
  EXPECT_EQ(receiver.take_longest_run_since_publish(), 1u);
  EXPECT_EQ(receiver.take_longest_run_since_publish(), 0u);
}

TEST(FecReceiver, LateShardsCountOnlyForRecentlyAbandonedFrames) {
  FecReceiver receiver(1);
  feed(receiver, four_two_frame(1), {0, 1, 2, 3});  // completed
  feed(receiver, four_two_frame(2), {0});
  // At depth 1 each new id gives up the frame two behind it. Id 69 ends the loop by abandoning 67;
  // 68 and 69 stay in assembly.
  for (uint64_t id = 3; id < 70; ++id)
    feed(receiver, four_two_frame(id), {0});
  // 2 to 67 were abandoned; only the last 64 (4 to 67) are remembered.
  EXPECT_EQ(receiver.stats().frames_abandoned, 66u);
  ASSERT_EQ(receiver.abandoned_ids().size(), 64u);
  EXPECT_EQ(receiver.abandoned_ids().front(), 4u);
  // Frame 1 was completed, never abandoned, and frame 2 has dropped out of the remembered ids, so
  // neither shard counts as late.
  feed(receiver, four_two_frame(1), {4});
  feed(receiver, four_two_frame(2), {1});
  EXPECT_EQ(receiver.stats().late_shards, 0u);
  // 4 and 67 are the two ends of the remembered range.
  feed(receiver, four_two_frame(4), {1});
  feed(receiver, four_two_frame(67), {1});
  EXPECT_EQ(receiver.stats().late_shards, 2u);
}

TEST(FecReceiver, CompletedFrameCountsNoTrailingParityButGapsBeforeIt) {
  FecReceiver receiver(2);
  // Two blocks of (4, 2): block 0 loses data shard 1, block 1 gets its data only.
  const ShardPlan plan{.shard_payload = 10, .max_data_shards = 4, .parity_ratio = 0.5};
  const auto shards = cut_frame(3, frame_bytes(80, 3), plan);
  ASSERT_EQ(shards.size(), 12u);
  // Indices 0 to 5 are block 0 and 6 to 11 are block 1. Parity shard 4 replaces the lost data
  // shard 1, and index 9 brings the fourth shard of block 1, which releases the frame.
  auto done = feed(receiver, shards, {0, 2, 3, 4, 6, 7, 8, 9});
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done.front(), frame_bytes(80, 3));
  // Slots: 1 0 1 1 1 0 | 1 1 1 1 0 0 -> the last two are trailing, the rest has two gaps.
  EXPECT_EQ(receiver.stats().shards_expected, 10u);
  // The gaps are slots 1 and 5. Slot 5 is parity as well, but shards of block 1 follow it, so it
  // is not trailing.
  EXPECT_EQ(receiver.stats().shards_missing, 2u);
  EXPECT_EQ(receiver.stats().bursts, 2u);
  EXPECT_EQ(receiver.stats().burst_total, 2u);
  EXPECT_EQ(receiver.stats().frames_abandoned, 0u);
}

TEST(FecReceiver, ABlockThatNeverStartedIsOneMissingEntry) {
  FecReceiver receiver(1);
  const ShardPlan plan{.shard_payload = 10, .max_data_shards = 2, .parity_ratio = 0.5};
  // 60 bytes at 2 x 10 per block give 3 blocks, 9 shards in all.
  const auto three_blocks = cut_frame(5, frame_bytes(60, 5), plan);  // 3 blocks of (2, 1)
  feed(receiver, three_blocks, {0, 1, 2});                           // block 0 only
  // Frame 7 is two ahead of 5 at depth 1, which abandons it. No shard told the receiver K and M of
  // blocks 1 and 2, so each counts as one entry: 3 + 1 + 1 = 5 expected, not 9.
  feed(receiver, four_two_frame(7), {0});
  EXPECT_EQ(receiver.stats().frames_abandoned, 1u);
  // 1 1 1 | missing | missing: one run of two.
  EXPECT_EQ(receiver.stats().shards_expected, 5u);
  EXPECT_EQ(receiver.stats().shards_missing, 2u);
  EXPECT_EQ(receiver.stats().longest_run, 2u);
}

// Fills a Shard directly, without cut_frame or the parser, so that a test can combine header
// values no regular frame would have.
Shard header_only(uint64_t frame_id, size_t k, size_t m, size_t index, uint8_t block_index = 0,
                  uint8_t block_count = 1) {
  Shard shard;
  shard.frame_id = frame_id;
  shard.data_shards = k;
  shard.parity_shards = m;
  shard.shard_index = index;
  shard.block_index = block_index;
  shard.block_count = block_count;
  shard.payload = Bytes(4, 1);
  // K full payloads of 4 bytes, so no padding is cut from a finished block.
  shard.block_len = 4 * k;
  return shard;
}

TEST(FecReceiver, ShardsThatCannotFitTheirFrameAreDroppedWithoutRoom) {
  FecReceiver receiver(2);
  struct Case {
    const char* what;
    Shard shard;
  };
  // Several cases miss a limit by exactly one: 1 + 256 = 257 shards against 256, index 3 where 2 +
  // 1 shards leave 0 to 2, block 2 where a count of 2 leaves 0 and 1.
  const Case cases[] = {
      {"no data shards", header_only(1, 0, 3, 1)},
      {"257 shards", header_only(1, 1, 256, 0)},
      {"65535 + 65535 shards", header_only(1, 65535, 65535, 7, 0, 255)},
      {"slot beyond K + M", header_only(1, 2, 1, 3)},
      {"block beyond the count", header_only(1, 2, 1, 0, 2, 2)},
  };
  // One receiver takes all the cases, so a trace left by any of them fails the checks: no assembly
  // may open, and highest_seen() must stay 0 although the shards carry id 1.
  for (const auto& c : cases) {
    EXPECT_FALSE(receiver.accept_shard(c.shard)) << c.what;
    EXPECT_EQ(receiver.frames_in_assembly(), 0u) << c.what;
    EXPECT_EQ(receiver.highest_seen(), 0u) << c.what;
  }
  EXPECT_FALSE(receiver.accept_shard(header_only(2, 255, 1, 0)));
  EXPECT_EQ(receiver.frames_in_assembly(), 1u);  // 256 in all still fits
}

TEST(FecReceiver, ShardsDisagreeingWithTheirFrameOrBlockAreDropped) {
  FecReceiver receiver(2);
  // The first shard fixes the frame at 2 blocks and block 0 at (2, 1); later shards are held
  // against that.
  EXPECT_FALSE(receiver.accept_shard(header_only(1, 2, 1, 0, 0, 2)));
  // Another block count for the same frame.
  EXPECT_FALSE(receiver.accept_shard(header_only(1, 2, 1, 1, 0, 3)));
  // A larger K + M than the block was started with.
  EXPECT_FALSE(receiver.accept_shard(header_only(1, 3, 2, 4, 0, 2)));
  // The block's own geometry still completes it.
  EXPECT_FALSE(receiver.accept_shard(header_only(1, 2, 1, 1, 0, 2)));
  // Block 0 is complete, but the frame waits for block 1. Its data shard 0 alone is not enough;
  // parity slot 2 then makes K = 2.
  auto done = receiver.accept_shard(header_only(1, 2, 1, 0, 1, 2));
  EXPECT_FALSE(done);
  done = receiver.accept_shard(header_only(1, 2, 1, 2, 1, 2));
  ASSERT_TRUE(done);
  // Two blocks of 4 x 2 = 8 bytes.
  EXPECT_EQ(done->size(), 16u);
}

TEST(FecReceiver, UnequalShardsNeverRebuildAndTheFrameIsAbandoned) {
  FecReceiver receiver(2);
  auto shards = four_two_frame(1);
  auto odd = parsed(shards[4]);
  // Parity shard 4 is now 11 bytes long while the others have 10.
  odd.payload.push_back(0);
  EXPECT_FALSE(receiver.accept_shard(std::move(odd)));
  // With the odd shard, index 2 brings the count to K = 4 and index 5 to five. Data shard 3 is
  // still missing and the lengths differ, so nothing is rebuilt and the frame waits until id 4 is
  // three ahead.
  EXPECT_TRUE(feed(receiver, shards, {0, 1, 2, 5}).empty());
  EXPECT_EQ(receiver.frames_in_assembly(), 1u);
  feed(receiver, four_two_frame(4), {0});
  EXPECT_EQ(receiver.stats().frames_abandoned, 1u);
}

TEST(FecReceiver, ZeroDepthActsAsOne) {
  FecReceiver receiver(0);
  feed(receiver, four_two_frame(1), {0});
  // A depth of 0 taken literally would give up frame 1 here, at one ahead; acting as 1, it waits
  // for frame 3.
  feed(receiver, four_two_frame(2), {0});
  EXPECT_EQ(receiver.stats().frames_abandoned, 0u);
  feed(receiver, four_two_frame(3), {0});
  EXPECT_EQ(receiver.stats().frames_abandoned, 1u);
}

}  // namespace
}  // namespace tavren::media
