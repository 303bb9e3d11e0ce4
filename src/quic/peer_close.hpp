#pragma once

#include <cstdint>
#include <string>

#include "platform/error.hpp"

namespace tavren::quic {

// What the peer's CONNECTION_CLOSE said; found in the error chain of a connection the
// peer closed.
struct PeerClose {
  bool application = false;  // an application's code, not a transport one
  uint64_t code = 0;
  std::string reason;  // printable ASCII only
};

// "connection closed by peer" (during the handshake, when it was not done), with the
// code and reason beneath it.
Error peer_closed_error(const PeerClose& close, bool handshake_done);

}  // namespace tavren::quic
