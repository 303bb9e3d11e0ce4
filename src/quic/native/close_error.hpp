#pragma once

// ngtcp2's side of closing; only the module's .cpp files include it.

#include <ngtcp2/ngtcp2.h>

#include "quic/peer_close.hpp"

namespace tavren::quic {

PeerClose peer_close_of(const ngtcp2_connection_close_error& received);

}  // namespace tavren::quic
