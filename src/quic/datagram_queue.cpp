#include "quic/datagram_queue.hpp"

namespace tavren::quic {

bool DatagramQueue::push(std::span<const uint8_t> bytes) {
  while (!queue_.empty() && bytes_ + bytes.size() > capacity_)
    drop_front();
  if (bytes.size() > capacity_ && oversized_ == Oversized::drop) {
    ++dropped_;
    return false;
  }
  queue_.emplace_back(bytes.begin(), bytes.end());
  bytes_ += bytes.size();
  return true;
}

std::vector<uint8_t> DatagramQueue::pop() {
  std::vector<uint8_t> out = std::move(queue_.front());
  queue_.pop_front();
  bytes_ -= out.size();
  return out;
}

void DatagramQueue::drop_front() {
  bytes_ -= queue_.front().size();
  queue_.pop_front();
  ++dropped_;
}

}  // namespace tavren::quic
