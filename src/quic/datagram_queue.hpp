#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace tavren::quic {

// Datagrams in arrival order, bounded in bytes. A datagram is stale once a newer one
// waits behind it, so a new one pushes out the oldest until it fits.
class DatagramQueue {
 public:
  // What happens to a datagram larger than the whole bound once the queue is empty.
  enum class Oversized { keep, drop };

  DatagramQueue(size_t capacity, Oversized oversized)
      : capacity_(capacity), oversized_(oversized) {}

  // False when the datagram itself was dropped.
  bool push(std::span<const uint8_t> bytes);
  bool empty() const { return queue_.empty(); }
  const std::vector<uint8_t>& front() const { return queue_.front(); }
  std::vector<uint8_t> pop();
  // Drops the oldest and counts it.
  void drop_front();
  // Datagrams pushed out or refused so far.
  uint64_t dropped() const { return dropped_; }

 private:
  std::deque<std::vector<uint8_t>> queue_;
  size_t bytes_ = 0;
  size_t capacity_;
  Oversized oversized_;
  uint64_t dropped_ = 0;
};

}  // namespace tavren::quic
