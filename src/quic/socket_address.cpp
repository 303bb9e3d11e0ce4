/*
 * Converts between the program's socket address and the system's structures, swapping ports and
 * the IPv6 flow label between host and network byte order. The scope id is copied unswapped in
 * both directions.
 */
#include "quic/socket_address.hpp"

#include <cstring>

namespace tavren::quic {

NativeAddress to_native(const protocol::SocketAddress& address) {
  NativeAddress native;
  if (address.ip.is_v4()) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(address.port);
    // The address octets are already in network order and are copied as they are, unlike the port,
    // where 443 (0x01BB) must be stored as bytes 01 BB.
    std::memcpy(&v4.sin_addr, address.ip.octets.data(), 4);
    std::memcpy(&native.storage, &v4, sizeof v4);
    // The length is that of the family's structure, not of the whole storage, since it is what
    // system calls are given.
    native.length = sizeof v4;
  } else {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(address.port);
    v6.sin6_flowinfo = htonl(address.flow_info);
    v6.sin6_scope_id = address.scope_id;
    std::memcpy(&v6.sin6_addr, address.ip.octets.data(), 16);
    std::memcpy(&native.storage, &v6, sizeof v6);
    native.length = sizeof v6;
  }
  return native;
}

std::optional<protocol::SocketAddress> from_native(const sockaddr* address, socklen_t length) {
  protocol::SocketAddress result;
  // The length is checked along with the family, so a truncated address yields nothing instead of
  // a read past its end.
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    // Copying into a local structure avoids relying on the alignment or real type behind the
    // pointer.
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    std::array<uint8_t, 4> octets;
    std::memcpy(octets.data(), &v4.sin_addr, 4);
    result.ip = protocol::IpAddress::v4(octets);
    result.port = ntohs(v4.sin_port);
    return result;
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    std::array<uint8_t, 16> octets;
    std::memcpy(octets.data(), &v6.sin6_addr, 16);
    result.ip = protocol::IpAddress::v6(octets);
    result.port = ntohs(v6.sin6_port);
    result.flow_info = ntohl(v6.sin6_flowinfo);
    result.scope_id = v6.sin6_scope_id;
    return result;
  }
  return std::nullopt;
}

}  // namespace tavren::quic
