#include "protocol/net_address.hpp"

#include <gtest/gtest.h>

namespace tavren::protocol {
namespace {

TEST(NetAddress, ReadsAndWritesTheStandardForms) {
  const char* round_trips[] = {"192.0.2.1:5000", "[2001:db8::1]:443", "[::1]:0",
                               "[fe80::1%2]:65535", "0.0.0.0:0"};
  for (const char* text : round_trips) {
    const auto address = parse_socket_address(text);
    ASSERT_TRUE(address.has_value()) << text;
    EXPECT_EQ(to_string(*address), text);
  }
  EXPECT_EQ(parse_socket_address("[fe80::1%2]:1")->scope_id, 2u);
  EXPECT_EQ(to_string(*parse_ip_address("2001:0db8:0000:0000:0000:0000:0000:0001")), "2001:db8::1");
}

TEST(NetAddress, RefusesEverythingElse) {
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

}  // namespace
}  // namespace tavren::protocol
