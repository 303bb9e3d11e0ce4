/*
 * Drives the byte queue with appends and reads of unequal sizes and compares what comes out with a
 * running byte pattern, so a lost, repeated or reordered byte shows up at its position. The cases
 * cover small pieces, a long interleaved run and a clear in the middle of a piece.
 */
#include "quic/byte_queue.hpp"

#include <numeric>

#include <gtest/gtest.h>

namespace tavren::quic {
namespace {

// Pieces of these sizes go in, reads of those sizes come out: every byte in order.
TEST(ByteQueue, ReadsCrossPieceBoundariesInOrder) {
  struct Case {
    std::vector<size_t> pieces;
    std::vector<size_t> reads;
  };
  // With {5, 0, 5} and {7, 3}, the first read takes all of the first piece and two bytes of the
  // last, and the empty piece between them must not stop it.
  const Case cases[] = {
      {{10}, {10}},        {{3, 4, 5}, {12}},   {{12}, {1, 2, 3, 6}},
      {{5, 0, 5}, {7, 3}}, {{4, 4}, {2, 0, 6}},
  };
  for (const auto& c : cases) {
    ByteQueue queue;
    uint8_t next = 0;
    for (size_t size : c.pieces) {
      std::vector<uint8_t> piece(size);
      std::iota(piece.begin(), piece.end(), next);
      next = static_cast<uint8_t>(next + size);
      queue.append(piece);
    }
    uint8_t expected = 0;
    for (size_t size : c.reads) {
      std::vector<uint8_t> out(size);
      queue.take(out);
      for (uint8_t byte : out)
        ASSERT_EQ(byte, expected++);
    }
    EXPECT_TRUE(queue.empty());
  }
}

// Appends and reads that interleave wrap the ring and grow it while wrapped.
TEST(ByteQueue, KeepsOrderAcrossWrapsAndGrowth) {
  ByteQueue queue;
  size_t written = 0;
  size_t read = 0;
  // The backlog after each step is 1,000, 11,000, 21,000, 0 and 0 bytes, so no take asks for more
  // than is held and every round starts empty.
  const size_t steps[][2] = {
      {10'000, 9'000}, {15'000, 5'000}, {40'000, 30'000}, {100'000, 121'000}, {20'000, 20'000}};
  for (int round = 0; round < 3; ++round) {
    for (const auto& [append, take] : steps) {
      std::vector<uint8_t> piece(append);
      // A period of 251 does not divide a power of two, so bytes misplaced by 256 or 4,096 would
      // not match.
      for (auto& byte : piece)
        byte = static_cast<uint8_t>(written++ % 251);
      queue.append(piece);
      std::vector<uint8_t> out(take);
      queue.take(out);
      for (uint8_t byte : out)
        ASSERT_EQ(byte, static_cast<uint8_t>(read++ % 251));
      ASSERT_EQ(queue.size(), written - read);
    }
  }
  EXPECT_TRUE(queue.empty());
}

TEST(ByteQueue, ClearForgetsAPartlyReadPiece) {
  ByteQueue queue;
  queue.append(std::vector<uint8_t>{1, 2, 3});
  std::vector<uint8_t> one(1);
  queue.take(one);
  queue.clear();
  EXPECT_EQ(queue.size(), 0u);
  queue.append(std::vector<uint8_t>{9});
  // The buffer still holds 1 from the first take, and a leftover piece would give 2.
  queue.take(one);
  EXPECT_EQ(one[0], 9);
}

}  // namespace
}  // namespace tavren::quic
