/*
 * Keeps bytes in first-in, first-out order in a ring described by a start, a length and a
 * capacity. Appending writes after the newest byte and taking advances the start, each in at most
 * two copies when the span crosses the ring's end. Calls share this state without locking, so
 * concurrent use needs outside synchronization.
 */
#include "quic/byte_queue.hpp"

#include <algorithm>
#include <cstring>

namespace tavren::quic {
namespace {

constexpr size_t kFirstCapacity = 16 * 1024;
// A ring grown by a burst is given back once the reader has caught up with it.
constexpr size_t kKeptCapacity = 256 * 1024;

}  // namespace

void ByteQueue::append(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  // Growing first also ensures the capacity is not zero before the modulo below.
  if (capacity_ - size_ < bytes.size()) grow(size_ + bytes.size());
  const size_t tail = (head_ + size_) % capacity_;
  // With capacity 16384, head 16000 and size 300, the tail is 16300: of 100 new bytes, 84 fit
  // before the end and 16 go to the start.
  const size_t first = std::min(bytes.size(), capacity_ - tail);
  std::memcpy(ring_.get() + tail, bytes.data(), first);
  std::memcpy(ring_.get(), bytes.data() + first, bytes.size() - first);
  size_ += bytes.size();
}

void ByteQueue::take(std::span<uint8_t> dest) {
  if (dest.empty()) return;
  // The held amount is not checked; asking for more would copy stale bytes and make size_ wrap
  // around.
  const size_t first = std::min(dest.size(), capacity_ - head_);
  std::memcpy(dest.data(), ring_.get() + head_, first);
  std::memcpy(dest.data() + first, ring_.get(), dest.size() - first);
  head_ = (head_ + dest.size()) % capacity_;
  size_ -= dest.size();
  if (size_ == 0) {
    // Restarting at 0 lets the next append run unbroken for as long as possible.
    head_ = 0;
    if (capacity_ > kKeptCapacity) clear();
  }
}

void ByteQueue::clear() {
  ring_.reset();
  capacity_ = head_ = size_ = 0;
}

void ByteQueue::grow(size_t needed) {
  // Doubling keeps repeated small appends cheap, while a large one gets what it needs: from 16384,
  // a need of 40000 gives 40000, not 32768.
  const size_t capacity = std::max({needed, capacity_ * 2, kFirstCapacity});
  auto ring = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  if (size_ > 0) {
    // The old ring is unrolled in order, oldest byte first, which is why head_ becomes 0.
    const size_t first = std::min(size_, capacity_ - head_);
    std::memcpy(ring.get(), ring_.get() + head_, first);
    std::memcpy(ring.get() + first, ring_.get(), size_ - first);
  }
  ring_ = std::move(ring);
  capacity_ = capacity;
  head_ = 0;
}

}  // namespace tavren::quic
