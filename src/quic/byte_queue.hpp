#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tavren::quic {

// Bytes received on a stream and not yet read, in one ring that grows as needed, so that a
// steady stream appends and reads without allocating.
class ByteQueue {
 public:
  void append(std::span<const uint8_t> bytes);
  // Moves the first `dest.size()` bytes out; the queue must hold at least that many.
  void take(std::span<uint8_t> dest);
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Forgets what is held and gives its memory back.
  void clear();

 private:
  void grow(size_t needed);

  std::unique_ptr<uint8_t[]> ring_;
  size_t capacity_ = 0;
  size_t head_ = 0;  // where the oldest byte is
  size_t size_ = 0;
};

}  // namespace tavren::quic
