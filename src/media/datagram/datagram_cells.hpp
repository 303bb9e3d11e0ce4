#pragma once

// The cells a session shares between its stream reader, its datagram receive tasks and its
// statistics line.

#include <atomic>
#include <cstdint>

namespace tavren::media {

// Counters of the datagram path: additions for what happens here, stores for the copies of
// an FEC receiver's totals (with two tasks, whichever stored last).
struct DatagramCounters {
  std::atomic<uint64_t> shards_rx{0};
  std::atomic<uint64_t> frames_done{0};
  std::atomic<uint64_t> frames_gone{0};
  std::atomic<uint64_t> frames_lost{0};
  std::atomic<uint64_t> shards_missing{0};
  std::atomic<uint64_t> shards_expected{0};
  std::atomic<uint64_t> frames_missing{0};
  std::atomic<uint64_t> shard_late{0};
  // Shards whose block could never be rebuilt (no data shards, or over 256 in a block),
  // refused on arrival.
  std::atomic<uint64_t> shards_refused{0};
};

// A 64-bit cell that only ever rises.
class RisingMark {
 public:
  uint64_t value() const { return value_.load(std::memory_order_acquire); }
  void raise_to(uint64_t candidate) {
    uint64_t seen = value_.load(std::memory_order_relaxed);
    while (seen < candidate &&
           !value_.compare_exchange_weak(seen, candidate, std::memory_order_acq_rel)) {
    }
  }

 private:
  std::atomic<uint64_t> value_{0};
};

// The largest pts_ms of a video packet the media stream reader has delivered.
class StreamPtsMark : public RisingMark {};

// One more than the highest shard frame id any receive task of the session has seen;
// 0 while none has been seen.
class DatagramFrameMark : public RisingMark {};

}  // namespace tavren::media
