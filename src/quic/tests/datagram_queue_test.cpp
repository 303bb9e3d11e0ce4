/*
 * Checks two byte-bounded FIFO buffers: DatagramQueue, which makes room by discarding its oldest
 * entries, and SendBacklog, which refuses what does not fit and keeps what it already holds.
 * Payloads are runs of one repeated byte, so comparing a popped vector shows both which datagram
 * came out and that its size survived. One test also counts heap allocations under a steady load.
 */
#include "quic/datagram_queue.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "quic/send_backlog.hpp"
#include "support/allocation_watch.hpp"

namespace tavren::quic {
namespace {

std::vector<uint8_t> bytes(size_t size, uint8_t fill) {
  return std::vector<uint8_t>(size, fill);
}

TEST(DatagramQueue, ANewDatagramPushesOutTheOldestUntilItFits) {
  DatagramQueue queue(100, DatagramQueue::Oversized::drop);
  EXPECT_TRUE(queue.push(bytes(40, 1)));
  EXPECT_TRUE(queue.push(bytes(40, 2)));
  // 40 + 40 + 50 is 130, over the bound of 100. Dropping the first 40 leaves 90, so one loss is
  // enough and the second datagram stays.
  EXPECT_TRUE(queue.push(bytes(50, 3)));
  EXPECT_EQ(queue.dropped(), 1u);
  EXPECT_EQ(queue.pop(), bytes(40, 2));
  EXPECT_EQ(queue.pop(), bytes(50, 3));
  EXPECT_TRUE(queue.empty());
}

TEST(DatagramQueue, OversizedDatagramsAreDroppedOrKeptAsConfigured) {
  DatagramQueue dropping(100, DatagramQueue::Oversized::drop);
  ASSERT_TRUE(dropping.push(bytes(40, 1)));
  EXPECT_FALSE(dropping.push(bytes(120, 2)));
  // The queue emptied itself making room, then refused the newcomer as well.
  EXPECT_TRUE(dropping.empty());
  EXPECT_EQ(dropping.dropped(), 2u);

  DatagramQueue keeping(100, DatagramQueue::Oversized::keep);
  ASSERT_TRUE(keeping.push(bytes(40, 1)));
  // With keep, 120 bytes go in despite the bound of 100; only the evicted 40-byte datagram counts
  // as dropped.
  EXPECT_TRUE(keeping.push(bytes(120, 2)));
  EXPECT_EQ(keeping.dropped(), 1u);
  EXPECT_EQ(keeping.pop(), bytes(120, 2));
}

TEST(DatagramQueue, DroppingTheFrontCountsIt) {
  DatagramQueue queue(100, DatagramQueue::Oversized::drop);
  ASSERT_TRUE(queue.push(bytes(60, 1)));
  queue.drop_front();
  EXPECT_EQ(queue.dropped(), 1u);
  // The room it held is free again.
  EXPECT_TRUE(queue.push(bytes(100, 2)));
  // A datagram exactly as large as the bound fits, so the count does not move.
  EXPECT_EQ(queue.dropped(), 1u);
}

TEST(DatagramQueue, ASteadyFlowPushesAndPopsWithoutAllocating) {
  if (!tavren::testing::AllocationWatch::available()) GTEST_SKIP() << "needs the ASan build";
  DatagramQueue queue(16 * 1024, DatagramQueue::Oversized::drop);
  const auto datagram = bytes(1100, 7);
  std::vector<uint8_t> out;
  // Bursts larger than the bound, each read in part: the ring reaches its full size and
  // every buffer in it has held a datagram once.
  auto bursts = [&](int rounds) {
    // Bursts run from 1 to 20 datagrams. Twenty of 1100 bytes make 22,000, past the bound of
    // 16,384, so eviction is exercised as well as popping.
    for (int round = 0; round < rounds; ++round) {
      for (int i = 0; i < 1 + round % 20; ++i)
        queue.push(datagram);
      for (int i = 0; i < 1 + round % 7 && !queue.empty(); ++i)
        queue.pop_into(out);
    }
  };
  // The warm-up may allocate; the counter is created after it, so only the 5000 later rounds are
  // measured.
  bursts(100);
  const tavren::testing::ThreadAllocationCount allocations;
  bursts(5000);
  EXPECT_EQ(allocations.count(), 0u);
  EXPECT_EQ(out, datagram);
}

TEST(SendBacklog, KeepsOrderAndCopiesWithinItsBound) {
  SendBacklog backlog(100);
  const protocol::SocketAddress to{protocol::IpAddress::v4(127, 0, 0, 1), 9};
  auto first = bytes(60, 1);
  ASSERT_TRUE(backlog.push(Transmit{to, first, 2, 30}));
  // 60 + 50 would be 110, so this one is refused; the 40 after it brings the total to exactly 100.
  EXPECT_FALSE(backlog.push(Transmit{to, bytes(50, 2), 0, 0}));
  ASSERT_TRUE(backlog.push(Transmit{to, bytes(40, 3), 1, 0}));
  first.assign(first.size(), 9);  // the sender reuses its buffer
  EXPECT_EQ(backlog.bytes(), 100u);
  const Transmit front = backlog.front();
  EXPECT_EQ(std::vector<uint8_t>(front.contents.begin(), front.contents.end()), bytes(60, 1));
  EXPECT_EQ(front.ecn, 2);
  EXPECT_EQ(front.segment_size, 30u);
  EXPECT_EQ(front.to, to);
  backlog.pop();
  EXPECT_EQ(backlog.front().contents.size(), 40u);
  backlog.clear();
  EXPECT_TRUE(backlog.empty());
  EXPECT_EQ(backlog.bytes(), 0u);
}

}  // namespace
}  // namespace tavren::quic
