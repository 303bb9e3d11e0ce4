#pragma once

#include <cstdint>
#include <span>

namespace tavren::quic {

// Whether a datagram that arrived on a QUIC socket is STUN. The first byte alone cannot
// tell: a peer that greases the QUIC bit sends short-header packets whose first byte can
// fall below 4 as well. So STUN also needs its magic cookie at offset 4 and a length field
// that matches the datagram.
bool is_stun_datagram(std::span<const uint8_t> datagram);

}  // namespace tavren::quic
