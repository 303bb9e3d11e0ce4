/*
 * Learns the source address the kernel would use toward a remote through plain socket calls: bind
 * to the wildcard, connect, then getsockname. Each failed call returns nothing, and ScopedFd
 * closes the descriptor on every way out.
 */
#include "quic/local_address.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quic/socket_address.hpp"

namespace tavren::quic {
namespace {

class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  // A copy would close the same descriptor twice, and by then the number could belong to another
  // file.
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    // A failed socket() leaves -1 here, which must not be closed.
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<protocol::IpAddress> local_address_toward(const protocol::SocketAddress& remote) {
  const bool v6 = remote.ip.is_v6();
  ScopedFd socket(::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
  if (socket.get() < 0) return std::nullopt;
  const protocol::SocketAddress any{
      v6 ? protocol::IpAddress::v6({}) : protocol::IpAddress::v4(0, 0, 0, 0), 0};
  const NativeAddress bind_to = to_native(any);
  if (::bind(socket.get(), bind_to.get(), bind_to.length) != 0) return std::nullopt;
  const NativeAddress to = to_native(remote);
  if (::connect(socket.get(), to.get(), to.length) != 0) return std::nullopt;
  NativeAddress local;
  // getsockname reads this length as the room available and overwrites it with the address's real
  // size, so it must be set first.
  local.length = sizeof local.storage;
  if (::getsockname(socket.get(), local.get(), &local.length) != 0) return std::nullopt;
  const auto address = from_native(local.get(), local.length);
  if (!address || address->ip.is_unspecified()) return std::nullopt;
  return address->ip;
}

}  // namespace tavren::quic
