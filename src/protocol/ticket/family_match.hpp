#pragma once

#include "protocol/control/address_family.hpp"
#include "protocol/net_address.hpp"

namespace tavren::protocol {

// Whether `address` belongs to `family`: an IPv4-mapped IPv6 address (::ffff:a.b.c.d)
// counts as IPv4. The port plays no part.
bool family_matches(AddressFamily family, const SocketAddress& address);

}  // namespace tavren::protocol
