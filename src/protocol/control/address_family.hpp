#pragma once

#include <cstdint>
#include <string>

#include "json/reader.hpp"
#include "protocol/diagnostic.hpp"
#include "protocol/net_address.hpp"

namespace tavren::protocol {

// The address family used for a relay named by host name.
enum class AddressFamily : uint8_t { V4, V6 };

// JSON writes the names in lower case: "v4", "v6".
Result<AddressFamily> read_address_family(json::Reader& reader);
// "V4", "V6".
void append_diagnostic(std::string& out, AddressFamily family);

// Whether `address` belongs to `family`: an IPv4-mapped IPv6 address (::ffff:a.b.c.d)
// counts as IPv4. The port plays no part.
bool family_matches(AddressFamily family, const SocketAddress& address);

}  // namespace tavren::protocol
