#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "relay/nat_mapping.hpp"
#include "session/direct_path/direct_path_state.hpp"

namespace tavren::session {

// An open way to the media host: what the media session runs over and owns from then on.
struct MediaPath {
  quic::SharedEndpoint endpoint;                 // owns the socket
  std::shared_ptr<quic::Connection> connection;  // to the relay, or to the host
  quic::Stream media_stream;                     // both halves of the media stream
  // Present on the direct route always, on the relay route when the relay forwards
  // datagrams; without it all media arrives on the stream.
  std::shared_ptr<quic::Connection> datagrams;
  DirectPathState direct;                    // empty on the direct route
  std::optional<relay::NatCheck> nat_check;  // relay route only
};

}  // namespace tavren::session
