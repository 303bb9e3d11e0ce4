/*
 * Checks that local_address_toward() gives the source address the system would use for a
 * destination, on loopback in both address families, and nothing when no route can be chosen.
 */
#include "quic/local_address.hpp"

#include <gtest/gtest.h>

#include "protocol/net_address.hpp"

namespace tavren::quic {
namespace {

TEST(LocalAddressToward, FindsTheSourceOfTheRouteOrNothing) {
  struct Case {
    const char* remote;
    const char* expected;  // nullptr: nothing
  };
  const Case cases[] = {
      {"127.0.0.1:9", "127.0.0.1"},
      {"127.0.0.5:9", "127.0.0.1"},
      {"[::1]:9", "::1"},
      // A link-local address without its interface cannot be routed.
      {"[fe80::1]:9", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    const auto remote = protocol::parse_socket_address(c.remote);
    ASSERT_TRUE(remote.has_value());
    const auto local = local_address_toward(*remote);
    if (c.expected == nullptr) {
      EXPECT_FALSE(local.has_value());
    } else {
      ASSERT_TRUE(local.has_value());
      EXPECT_EQ(protocol::to_string(*local), c.expected);
    }
  }
}

}  // namespace
}  // namespace tavren::quic
