#pragma once

#include <optional>

#include "platform/native_socket_address.hpp"
#include "protocol/net_address.hpp"

namespace tavren::quic {

// The system's form of an address, with the length to pass beside it.
struct NativeAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

NativeAddress to_native(const protocol::SocketAddress& address);
// Nothing for a family other than IPv4 and IPv6.
std::optional<protocol::SocketAddress> from_native(const sockaddr* address, socklen_t length);

}  // namespace tavren::quic
