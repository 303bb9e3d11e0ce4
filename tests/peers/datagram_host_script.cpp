/*
 * Turns one seed into a faulty datagram stream together with the counts a viewer should report for
 * it. Frames are built one after another, cut into shards and passed through a channel seeded for
 * each; the survivors go both to a small model of the receiver and into the datagram list. The
 * scenario adds up the model's results and derives the gaps between frame ids at the end. A
 * separate coroutine sends such a list in bursts.
 */
#include "peers/datagram_host_script.hpp"

#include <algorithm>
#include <chrono>
#include <random>
#include <set>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace tavren::testing {
namespace {

protocol::EncodedPacket packet_for(uint64_t frame_id, std::mt19937_64& random) {
  protocol::EncodedPacket packet;
  packet.pts_ms = 5000 + frame_id * 16;
  packet.keyframe = true;  // every frame stands alone, so the viewer shows any that arrives
  packet.rung = frame_id;
  packet.width = 1920;
  packet.height = 1080;
  ShardBytes data(50 + random() % 1200);
  for (auto& byte : data)
    byte = static_cast<uint8_t>(random());
  packet.data = std::move(data);
  return packet;
}

// One frame whose delivered shards all arrive before any shard of a later frame: it
// completes at the first shard that gives every block K distinct shards, and is otherwise
// given up once a frame three ahead arrives. A completed frame's missing slots at its end
// are parity it never needed.
struct FrameOutcome {
  bool complete = false;
  uint64_t expected = 0;
  uint64_t missing = 0;
  uint32_t longest_run = 0;
};

// Take one block of 4 data and 2 parity shards: arrivals 0, 1, 2, 3 give 4 slots expected and none
// missing, while 0, 2, 3, 5 give 6 expected, 2 missing and a longest run of 1. `arrivals` must not
// be empty, as its first header gives the block count.
FrameOutcome model_frame(const std::vector<CutShard>& arrivals) {
  const auto& first = arrivals.front().header;
  std::vector<std::set<size_t>> distinct(first.block_count);
  std::vector<size_t> slots(first.block_count, 0);   // K + M once the block has a shard
  std::vector<size_t> needed(first.block_count, 0);  // K
  FrameOutcome outcome;
  for (const auto& shard : arrivals) {
    const auto& h = shard.header;
    distinct[h.block_index].insert(h.shard_index);
    slots[h.block_index] = h.data_shards + h.parity_shards;
    needed[h.block_index] = h.data_shards;
    bool all = true;
    // The test on the slots is for a block with no shard yet: its needed count is still 0 and
    // would pass by itself.
    for (size_t b = 0; b < distinct.size(); ++b)
      all = all && slots[b] > 0 && distinct[b].size() >= needed[b];
    if (all) {
      outcome.complete = true;
      break;
    }
  }
  std::vector<bool> present;
  for (size_t b = 0; b < distinct.size(); ++b) {
    // A block's size is known only from its own shards, so a wholly absent block counts as a
    // single missing slot.
    if (slots[b] == 0) present.push_back(false);
    for (size_t i = 0; i < slots[b]; ++i)
      present.push_back(distinct[b].contains(i));
  }
  if (outcome.complete) {
    while (!present.back())
      present.pop_back();
  }
  outcome.expected = present.size();
  uint32_t run = 0;
  for (const bool here : present) {
    run = here ? 0 : run + 1;
    outcome.missing += here ? 0 : 1;
    outcome.longest_run = std::max(outcome.longest_run, run);
  }
  return outcome;
}

}  // namespace

DatagramScenario seeded_datagram_scenario(const SeededVideo& video) {
  std::mt19937_64 random(video.seed);
  DatagramScenario scenario;
  std::vector<uint64_t> with_shards;
  DatagramOutcome& e = scenario.expected;
  for (uint64_t id = 1; id <= video.frames; ++id) {
    const protocol::EncodedPacket packet = packet_for(id, random);
    auto cut = cut_frame(id, encode_frame(packet), video.plan);
    // Of 48 frames, 45 is the last with faults, and frame 48 is the one three ahead that settles
    // it. The subtraction is unsigned, so at least 3 frames are needed.
    const bool tail = id > video.frames - 3;
    ChannelFaults faults{.loss = id % 13 == 0 ? 1.0 : 0.12,
                         .duplicate = 0.05,
                         .reorder_window = 1000,
                         .seed = video.seed * 1000 + id};
    if (tail) faults = {};
    auto delivered = LossyChannel(faults).pass(std::move(cut));
    // A frame with no surviving shard adds nothing to the lost frames or missing shards; it shows
    // only in the id gaps below.
    if (delivered.empty()) continue;
    with_shards.push_back(id);
    const FrameOutcome outcome = model_frame(delivered);
    e.shards_expected += outcome.expected;
    e.shards_missing += outcome.missing;
    e.longest_run = std::max(e.longest_run, outcome.longest_run);
    if (outcome.complete) {
      e.frames_done += 1;
      e.released_ids.push_back(id);
      e.released_pts.push_back(packet.pts_ms);
    } else {
      e.frames_lost += 1;
    }
    e.shards_rx += delivered.size();
    for (auto& shard : delivered)
      scenario.datagrams.push_back(std::move(shard.datagram));
  }
  e.frames_missing = with_shards.back() - with_shards.front() + 1 - with_shards.size();
  // Released ids 1, 2 and 5 span 5 ids, so 2 are gone, whether they lost some shards or all.
  const uint64_t span = e.released_ids.back() - e.released_ids.front() + 1;
  e.frames_gone = span - e.released_ids.size();
  return scenario;
}

// `datagrams` is a view held across the waits, so its storage must outlive the coroutine.
asio::awaitable<uint64_t> send_datagrams_paced(quic::Connection& connection,
                                               std::span<const ShardBytes> datagrams) {
  asio::steady_timer pace(co_await asio::this_coro::executor);
  for (size_t i = 0; i < datagrams.size(); ++i) {
    (void)connection.send_datagram(datagrams[i]);
    if (i % 16 == 15) {
      pace.expires_after(std::chrono::milliseconds(2));
      co_await pace.async_wait(asio::use_awaitable);
    }
  }
  co_return connection.dropped_outgoing_datagrams();
}

}  // namespace tavren::testing
