#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "protocol/net_address.hpp"
#include "quic/udp_io.hpp"

namespace tavren::quic {

// Transmissions a full socket could not take yet, copied out of the sender's buffer and
// kept in order. Bounded in bytes: one that would pass the bound is dropped, as a full
// socket would drop it (QUIC recovers lost packets).
class SendBacklog {
 public:
  explicit SendBacklog(size_t capacity) : capacity_(capacity) {}

  // False when it did not fit and was dropped.
  bool push(const Transmit& transmit);
  bool empty() const { return held_.empty(); }
  size_t size() const { return held_.size(); }
  size_t bytes() const { return bytes_; }
  // The oldest transmission; its bytes stay valid until it is popped.
  Transmit front() const;
  void pop();
  void clear();

 private:
  struct Held {
    protocol::SocketAddress to;
    std::vector<uint8_t> contents;
    uint8_t ecn = 0;
    size_t segment_size = 0;
  };
  std::deque<Held> held_;
  size_t bytes_ = 0;
  size_t capacity_;
};

}  // namespace tavren::quic
