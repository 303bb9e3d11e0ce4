#include "quic/byte_queue.hpp"

#include <algorithm>
#include <cstring>

namespace tavren::quic {

void ByteQueue::append(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  pieces_.emplace_back(bytes.begin(), bytes.end());
  size_ += bytes.size();
}

void ByteQueue::take(std::span<uint8_t> dest) {
  size_t filled = 0;
  while (filled < dest.size()) {
    const auto& front = pieces_.front();
    const size_t count = std::min(front.size() - front_offset_, dest.size() - filled);
    std::memcpy(dest.data() + filled, front.data() + front_offset_, count);
    filled += count;
    front_offset_ += count;
    if (front_offset_ == front.size()) {
      pieces_.pop_front();
      front_offset_ = 0;
    }
  }
  size_ -= dest.size();
}

void ByteQueue::clear() {
  pieces_.clear();
  front_offset_ = 0;
  size_ = 0;
}

}  // namespace tavren::quic
