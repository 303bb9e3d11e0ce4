#pragma once

// A host's datagram video with seeded faults, and what a viewer must make of it: frames cut
// into FEC shards, passed frame by frame through a lossy channel, and the outcome worked out
// from the shards that got through (not from the viewer's receiver).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <asio/awaitable.hpp>

#include "peers/fec_shard_sender.hpp"
#include "quic/connection.hpp"

namespace tavren::testing {

struct DatagramOutcome {
  std::vector<uint64_t> released_ids;  // in release order
  std::vector<uint64_t> released_pts;
  uint64_t shards_rx = 0;
  uint64_t frames_done = 0;
  uint64_t frames_lost = 0;
  uint64_t frames_gone = 0;
  uint64_t frames_missing = 0;
  uint64_t shards_missing = 0;
  uint64_t shards_expected = 0;
  uint32_t longest_run = 0;
};

struct DatagramScenario {
  std::vector<ShardBytes> datagrams;  // as delivered
  DatagramOutcome expected;
};

struct SeededVideo {
  uint64_t seed = 1;
  uint64_t frames = 48;
  ShardPlan plan{.shard_payload = 100, .max_data_shards = 6, .parity_ratio = 0.34};
};

// Frame ids 1.., pts 5000 + 16 per id, the rung set to the frame id, all keyframes.
// Each frame's shards are lost (12 %, every 13th frame wholly), duplicated and reordered
// among themselves, never mixed with another frame's; the last three arrive whole.
DatagramScenario seeded_datagram_scenario(const SeededVideo& video);

// Sends `datagrams` in order, pausing 2 ms after every 16 so that the send queue never
// overflows; gives the datagrams the connection dropped on the way out.
asio::awaitable<uint64_t> send_datagrams_paced(quic::Connection& connection,
                                               std::span<const ShardBytes> datagrams);

}  // namespace tavren::testing
