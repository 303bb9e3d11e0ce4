#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "protocol/net_address.hpp"
#include "quic/udp_socket.hpp"

namespace tavren::quic {

// One transmission: a single datagram, or several of `segment_size` bytes each (the last
// may be shorter) handed to the kernel in one call.
struct Transmit {
  protocol::SocketAddress to;
  std::span<const uint8_t> contents;
  uint8_t ecn = 0;          // the two ECN bits, sent beside the socket's DSCP
  size_t segment_size = 0;  // 0: one datagram
};

// Sends without waiting. Segments need the socket's send offload; without it the
// transmission is refused rather than cut up silently.
Status try_send(const UdpSocket& socket, const Transmit& transmit);

// What one receive delivered: `length` bytes, coalesced datagrams of `segment_size` bytes
// (the last may be shorter) when receive offload joined them.
struct Received {
  size_t length = 0;
  size_t segment_size = 0;
  protocol::SocketAddress from;
  uint8_t ecn = 0;
};

// Receives without waiting; nothing when no datagram is ready.
Result<std::optional<Received>> try_receive(const UdpSocket& socket, std::span<uint8_t> buffer);

// Slots for many receives in one system call, made once and reused: the kernel fills up to
// `slots` messages of at most `slot_size` bytes each, with the source address and control
// messages of each.
class ReceiveBatch {
 public:
  ReceiveBatch(size_t slots, size_t slot_size);
  ReceiveBatch(const ReceiveBatch&) = delete;
  ReceiveBatch& operator=(const ReceiveBatch&) = delete;
  ~ReceiveBatch();

  size_t capacity() const { return received_.size(); }
  size_t slot_size() const { return slot_size_; }
  // The messages of the last receive; a truncated one is left out and counted.
  size_t count() const { return count_; }
  const Received& received(size_t index) const { return received_[index]; }
  std::span<const uint8_t> contents(size_t index) const {
    return {slot(received_[index].slot), received_[index].length};
  }
  uint64_t truncated() const { return truncated_; }

 private:
  struct Native;  // the kernel's message headers
  friend Result<size_t> try_receive_batch(const UdpSocket& socket, ReceiveBatch& batch);
  struct Message : Received {
    size_t slot = 0;
  };
  uint8_t* slot(size_t index) const { return storage_.get() + index * slot_size_; }

  size_t slot_size_;
  // Left uninitialised: only the bytes the kernel writes are ever read.
  std::unique_ptr<uint8_t[]> storage_;
  std::unique_ptr<Native> native_;
  std::vector<Message> received_;
  size_t count_ = 0;
  uint64_t truncated_ = 0;
};

// Receives as many messages as are ready, up to the batch's capacity, without waiting;
// 0 when none is ready.
Result<size_t> try_receive_batch(const UdpSocket& socket, ReceiveBatch& batch);

// Whether an error is the socket's "try again later".
bool is_would_block(const Error& error);
// Whether an error is a datagram refused by the peer's host, as a connected socket hears it.
bool is_refused_by_peer_host(const Error& error);

}  // namespace tavren::quic
