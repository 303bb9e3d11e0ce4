/*
 * Checks which address family a socket address counts as, using a table of address texts that are
 * parsed and then matched.
 */
#include "protocol/control/address_family.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "protocol/net_address.hpp"

namespace tavren::protocol {
namespace {

// A bad text records a failure and yields a default address, so the remaining cases still run.
SocketAddress address_of(std::string_view text) {
  auto address = parse_socket_address(text);
  EXPECT_TRUE(address) << text;
  return address.value_or(SocketAddress{});
}

// Only ::ffff: after all-zero leading groups marks a mapped address: ::fffe: and 1::ffff: each
// break that pattern and stay IPv6.
TEST(FamilyMatches, MappedIpv4CountsAsIpv4) {
  const struct {
    AddressFamily family;
    const char* address;
    bool matches;
  } cases[] = {
      {AddressFamily::V4, "[::ffff:192.0.2.1]:443", true},
      {AddressFamily::V6, "[::ffff:192.0.2.1]:443", false},
      {AddressFamily::V6, "[::1]:1", true},
      {AddressFamily::V4, "[::1]:1", false},
      {AddressFamily::V4, "192.0.2.1:443", true},
      {AddressFamily::V6, "192.0.2.1:443", false},
      {AddressFamily::V6, "[::192.0.2.1]:443", true},  // IPv4-compatible is not mapped
      {AddressFamily::V6, "[::fffe:192.0.2.1]:443", true},
      {AddressFamily::V6, "[1::ffff:192.0.2.1]:443", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(family_matches(c.family, address_of(c.address)), c.matches) << c.address;
  }
}

}  // namespace
}  // namespace tavren::protocol
