/*
 * Finds the source address toward a remote by binding a short-lived UDP socket to the wildcard
 * address, connecting it and reading its local address back. A failure at any step gives nothing.
 */
#include "quic/local_address.hpp"

#include "quic/udp_socket.hpp"
#include "quic/udp_socket_calls.hpp"

namespace tavren::quic {

// The system picks the route at connect() and reports the source address it chose.
std::optional<protocol::IpAddress> local_address_toward(const protocol::SocketAddress& remote) {
  const bool v6 = remote.ip.is_v6();
  auto handle = udp_calls::open_socket(v6);
  if (!handle.ok()) return std::nullopt;
  const UdpSocket socket(*handle, remote.ip.family, 0, std::nullopt);
  const protocol::SocketAddress any{
      v6 ? protocol::IpAddress::v6({}) : protocol::IpAddress::v4(0, 0, 0, 0), 0};
  if (!udp_calls::bind_socket(socket.native_handle(), any).ok()) return std::nullopt;
  if (!socket.connect_to(remote).ok()) return std::nullopt;
  const auto local = socket.local_address();
  // A wildcard address here names no usable source, so it counts as no answer.
  if (!local.ok() || local->ip.is_unspecified()) return std::nullopt;
  return local->ip;
}

}  // namespace tavren::quic
