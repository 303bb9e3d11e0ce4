#pragma once

#include <string_view>

#include "protocol/net_address.hpp"

namespace tavren::testing {

// A socket address written as text in a test; the text is known to be valid.
inline protocol::SocketAddress address(std::string_view text) {
  return *protocol::parse_socket_address(text);
}

}  // namespace tavren::testing
