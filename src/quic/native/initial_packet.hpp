#pragma once

// A client's first Initial packet as ngtcp2 decoded it; only the module's .cpp files and
// its test kit include it.

#include <ngtcp2/ngtcp2.h>

namespace tavren::quic {

struct InitialPacket {
  ngtcp2_pkt_hd header{};
};

}  // namespace tavren::quic
