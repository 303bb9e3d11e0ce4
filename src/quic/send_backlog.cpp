/*
 * Queues owned copies of transmissions and keeps a running byte total against a fixed capacity.
 * front() lends a view of the oldest copy and pop() releases it; both need a non-empty queue, so
 * check empty() first.
 */
#include "quic/send_backlog.hpp"

namespace tavren::quic {

bool SendBacklog::push(const Transmit& transmit) {
  if (bytes_ + transmit.contents.size() > capacity_) return false;
  held_.push_back(Held{transmit.to,
                       {transmit.contents.begin(), transmit.contents.end()},
                       transmit.ecn,
                       transmit.segment_size});
  bytes_ += transmit.contents.size();
  return true;
}

Transmit SendBacklog::front() const {
  const Held& held = held_.front();
  return Transmit{held.to, held.contents, held.ecn, held.segment_size};
}

void SendBacklog::pop() {
  bytes_ -= held_.front().contents.size();
  held_.pop_front();
}

void SendBacklog::clear() {
  held_.clear();
  bytes_ = 0;
}

}  // namespace tavren::quic
