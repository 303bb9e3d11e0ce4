#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavren::quic {

// Datagrams in arrival order, bounded in bytes. A datagram is stale once a newer one
// waits behind it, so a new one pushes out the oldest until it fits.
// The datagrams live in a ring of buffers that keep their memory, so a steady flow pushes
// and pops without allocating.
class DatagramQueue {
 public:
  // What happens to a datagram larger than the whole bound once the queue is empty.
  enum class Oversized { keep, drop };

  DatagramQueue(size_t capacity, Oversized oversized)
      : capacity_(capacity), oversized_(oversized) {}

  // False when the datagram itself was dropped.
  bool push(std::span<const uint8_t> bytes);
  bool empty() const { return count_ == 0; }
  std::span<const uint8_t> front() const { return slots_[head_]; }
  std::vector<uint8_t> pop();
  // Swaps the oldest into `out`; the buffer `out` held is kept for a later datagram.
  void pop_into(std::vector<uint8_t>& out);
  // Drops the oldest and counts it.
  void drop_front();
  // Datagrams pushed out or refused so far.
  uint64_t dropped() const { return dropped_; }

 private:
  std::vector<uint8_t>& back_slot();
  void advance_head();

  std::vector<std::vector<uint8_t>> slots_;
  size_t head_ = 0;
  size_t count_ = 0;
  size_t bytes_ = 0;
  size_t capacity_;
  Oversized oversized_;
  uint64_t dropped_ = 0;
};

}  // namespace tavren::quic
