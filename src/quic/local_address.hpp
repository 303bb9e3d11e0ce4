#pragma once

#include <optional>

#include "protocol/net_address.hpp"

namespace tavren::quic {

// The local IP the system would send from toward `remote`, found without sending anything:
// connecting a UDP socket only picks the route. Nothing when there is no route.
std::optional<protocol::IpAddress> local_address_toward(const protocol::SocketAddress& remote);

}  // namespace tavren::quic
