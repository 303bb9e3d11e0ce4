#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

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

// Whether an error is the socket's "try again later".
bool is_would_block(const Error& error);

}  // namespace tavren::quic
