/*
 * Bounds the queued datagrams by their total bytes, dropping the oldest first, while the ring of
 * buffers grows only when every slot is taken.
 */
#include "quic/datagram_queue.hpp"

#include <algorithm>

namespace tavren::quic {

bool DatagramQueue::push(std::span<const uint8_t> bytes) {
  while (!empty() && bytes_ + bytes.size() > capacity_)
    drop_front();
  // An oversized datagram has emptied the queue by here; if kept, it waits alone.
  if (bytes.size() > capacity_ && oversized_ == Oversized::drop) {
    ++dropped_;
    return false;
  }
  back_slot().assign(bytes.begin(), bytes.end());
  ++count_;
  bytes_ += bytes.size();
  return true;
}

std::vector<uint8_t> DatagramQueue::pop() {
  std::vector<uint8_t> out;
  pop_into(out);
  return out;
}

void DatagramQueue::pop_into(std::vector<uint8_t>& out) {
  std::swap(out, slots_[head_]);
  // After the swap `out` holds the datagram, so its size is the one to subtract.
  bytes_ -= out.size();
  advance_head();
}

void DatagramQueue::drop_front() {
  bytes_ -= slots_[head_].size();
  advance_head();
  ++dropped_;
}

std::vector<uint8_t>& DatagramQueue::back_slot() {
  if (count_ == slots_.size()) {
    // Full: the oldest goes to the front so the new slot lands after the newest.
    std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_), slots_.end());
    head_ = 0;
    slots_.emplace_back();
  }
  // Three full slots with head_ 2 become four with head_ 0, giving index 3.
  return slots_[(head_ + count_) % slots_.size()];
}

void DatagramQueue::advance_head() {
  head_ = (head_ + 1) % slots_.size();
  --count_;
}

}  // namespace tavren::quic
