/*
 * Each address must come back unchanged from its native form, and a native form cut one byte short
 * must be refused instead of being read in part.
 */
#include "quic/socket_address.hpp"

#include <gtest/gtest.h>

namespace tavren::quic {
namespace {

TEST(SocketAddress, RoundTripsThroughTheSystemForm) {
  for (const char* text : {"192.0.2.1:5000", "[2001:db8::1]:443", "[fe80::1%2]:9", "0.0.0.0:0"}) {
    const auto address = *protocol::parse_socket_address(text);
    const NativeAddress native = to_native(address);
    EXPECT_EQ(from_native(native.get(), native.length), address) << text;
    EXPECT_FALSE(from_native(native.get(), native.length - 1)) << text;
  }
}

}  // namespace
}  // namespace tavren::quic
