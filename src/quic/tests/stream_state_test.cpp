#include "quic/stream.hpp"

#include <numeric>
#include <vector>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>

#include "support/run_on_executor.hpp"

namespace tavren::quic {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes counting(uint8_t from, size_t size) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), from);
  return bytes;
}

// Bytes that arrive while a reader lends its buffer land there until it is full, the rest
// in the queue, in order; nothing is lent past a queue that holds bytes.
TEST(StreamState, LentRoomFillsFirstAndTheRestQueuesInOrder) {
  asio::io_context io;
  tavren::testing::run_on(io, io.get_executor(), [&] {
    StreamState state(0, io.get_executor());
    Bytes room(10, 0);
    state.lend(room);
    state.on_data(counting(0, 6), false);
    state.on_data(counting(6, 8), false);  // 4 to the room, 4 queued
    EXPECT_EQ(state.reclaim(), 10u);
    EXPECT_EQ(room, counting(0, 10));
    ASSERT_EQ(state.received_size(), 4u);

    Bytes second(8, 0);
    state.lend(second);  // the queue is not empty: this room stays untouched
    state.on_data(counting(14, 2), false);
    EXPECT_EQ(state.reclaim(), 0u);
    EXPECT_EQ(second, Bytes(8, 0));
    Bytes queued(6);
    state.take_received(queued);
    EXPECT_EQ(queued, counting(10, 6));
    // Nothing lent any more: bytes queue.
    state.on_data(counting(16, 3), false);
    EXPECT_EQ(state.received_size(), 3u);
  });
}

}  // namespace
}  // namespace tavren::quic
