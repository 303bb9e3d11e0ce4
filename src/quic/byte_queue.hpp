#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace tavren::quic {

// Bytes received on a stream and not yet read, kept in the pieces they came in so that
// both ends of the queue move whole blocks.
class ByteQueue {
 public:
  void append(std::span<const uint8_t> bytes);
  // Moves the first `dest.size()` bytes out; the queue must hold at least that many.
  void take(std::span<uint8_t> dest);
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();

 private:
  std::deque<std::vector<uint8_t>> pieces_;
  size_t front_offset_ = 0;  // bytes of the first piece already taken
  size_t size_ = 0;
};

}  // namespace tavren::quic
