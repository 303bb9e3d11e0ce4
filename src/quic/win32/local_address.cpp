/*
 * Finds the local IP address that traffic to a remote would leave from, by connecting a throwaway
 * UDP socket and reading its name back. Connecting a datagram socket sends nothing, so the remote
 * need not exist or answer. A failure at any step gives nullopt.
 */
#include "quic/local_address.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/winsock.hpp"
#include "quic/socket_address.hpp"

namespace tavren::quic {
namespace {

class ScopedSocket {
 public:
  explicit ScopedSocket(SOCKET socket) : socket_(socket) {}
  ScopedSocket(const ScopedSocket&) = delete;
  ScopedSocket& operator=(const ScopedSocket&) = delete;
  ~ScopedSocket() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
  }
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

}  // namespace

// Winsock picks the route at connect() and reports the source address it chose.
std::optional<protocol::IpAddress> local_address_toward(const protocol::SocketAddress& remote) {
  if (!platform::win32::start_winsock().ok()) return std::nullopt;
  const bool v6 = remote.ip.is_v6();
  ScopedSocket socket(::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  if (socket.get() == INVALID_SOCKET) return std::nullopt;
  // The wildcard address must be of the remote's family; port 0 lets the stack choose a free one.
  const protocol::SocketAddress any{
      v6 ? protocol::IpAddress::v6({}) : protocol::IpAddress::v4(0, 0, 0, 0), 0};
  const NativeAddress bind_to = to_native(any);
  if (::bind(socket.get(), bind_to.get(), bind_to.length) != 0) return std::nullopt;
  const NativeAddress to = to_native(remote);
  if (::connect(socket.get(), to.get(), to.length) != 0) return std::nullopt;
  NativeAddress local;
  // getsockname() reads the length as the room available, then overwrites it with the size used.
  local.length = sizeof local.storage;
  if (::getsockname(socket.get(), local.get(), &local.length) != 0) return std::nullopt;
  const auto address = from_native(local.get(), local.length);
  // An unspecified address names no interface, so it counts as no answer.
  if (!address || address->ip.is_unspecified()) return std::nullopt;
  return address->ip;
}

}  // namespace tavren::quic
