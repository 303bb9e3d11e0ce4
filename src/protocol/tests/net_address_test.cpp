/*
 * Fixes which address texts are accepted, how they are printed, and how IPv4-mapped IPv6 addresses
 * reduce to plain IPv4. Parsing is strict and yields an empty optional on refusal, while
 * canonical_address and canonical_ip work on addresses already parsed.
 */
#include "protocol/net_address.hpp"

#include <gtest/gtest.h>

namespace tavren::protocol {
namespace {

TEST(NetAddress, ReadsAndWritesTheStandardForms) {
  const char* round_trips[] = {"192.0.2.1:5000", "[2001:db8::1]:443", "[::1]:0",
                               "[fe80::1%2]:65535", "0.0.0.0:0"};
  // Printing must give back the input exactly, so new entries have to be in canonical form
  // already.
  for (const char* text : round_trips) {
    const auto address = parse_socket_address(text);
    ASSERT_TRUE(address.has_value()) << text;
    EXPECT_EQ(to_string(*address), text);
  }
  EXPECT_EQ(parse_socket_address("[fe80::1%2]:1")->scope_id, 2u);
  EXPECT_EQ(to_string(*parse_ip_address("2001:0db8:0000:0000:0000:0000:0000:0001")), "2001:db8::1");
}

TEST(NetAddress, RefusesEverythingElse) {
  // Near misses: a missing port or bracket, spaces at either end, a leading zero, a signed port, a
  // port one above 65535, a named scope where a number is needed.
  const char* refused[] = {"localhost:80",    "192.0.2.1",
                           "2001:db8::1:443", "[2001:db8::1]",
                           " 192.0.2.1:80",   "192.0.2.1:80 ",
                           "192.0.2.01:80",   "192.0.2.1:65536",
                           "192.0.2.1:-1",    "192.0.2.1:+1",
                           "[192.0.2.1]:80",  "[::1%eth0]:80",
                           "[::1]:",          "",
                           "1.2.3:4",         "[::1]80"};
  for (const char* text : refused)
    EXPECT_FALSE(parse_socket_address(text).has_value()) << text;
}

TEST(NetAddress, MappedIpv4BecomesIpv4AndNothingElseChanges) {
  const struct {
    const char* given;
    const char* canonical;
  } cases[] = {{"[::ffff:127.0.0.1]:4433", "127.0.0.1:4433"},
               {"[::ffff:192.0.2.7]:0", "192.0.2.7:0"},
               {"192.0.2.7:9", "192.0.2.7:9"},
               {"[::1]:9", "[::1]:9"},
               {"[::127.0.0.1]:9", "[::127.0.0.1]:9"},
               {"[fe80::1%3]:9", "[fe80::1%3]:9"},
               {"[::fffe:127.0.0.1]:9", "[::fffe:7f00:1]:9"}};
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(canonical_address(*parse_socket_address(c.given))), c.canonical) << c.given;
  }
  EXPECT_TRUE(canonical_ip(*parse_ip_address("::ffff:10.0.0.1")).is_v4());
}

}  // namespace
}  // namespace tavren::protocol
