#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "protocol/stun/candidate.hpp"
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "quic/probe_socket.hpp"
#include "relay/nat_mapping.hpp"

namespace tavren::session {

// What a direct path to the host would start from. Hole punching takes it over; connect
// only gathers it and starts nothing.
struct DirectPathInputs {
  // This side's candidates, at most eight (relay route only).
  std::vector<protocol::Candidate> candidates;
  // The relay socket's probe channel (relay route only).
  std::optional<quic::ProbeChannel> probes;
  // A second handle on the relay join's endpoint, for a handshake over a punched path.
  quic::SharedEndpoint endpoint;
  // The tenant lets this session look for a direct path.
  bool allowed = false;
};

// An open way to the media host: what the media session runs over and owns from then on.
struct MediaPath {
  quic::SharedEndpoint endpoint;                 // owns the socket
  std::shared_ptr<quic::Connection> connection;  // to the relay, or to the host
  quic::Stream media_stream;                     // both halves of the media stream
  // Present on the direct route always, on the relay route when the relay forwards
  // datagrams; without it all media arrives on the stream.
  std::shared_ptr<quic::Connection> datagrams;
  DirectPathInputs direct;                   // empty on the direct route
  std::optional<relay::NatCheck> nat_check;  // relay route only
};

}  // namespace tavren::session
