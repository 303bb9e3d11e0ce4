/*
 * Linux socket calls beneath the QUIC endpoint's UDP socket: opening, options, binding, sending
 * and tying to a peer. The calls that can fail turn errno into an error value through one helper,
 * except that the buffer size query reports a failure as 0. A socket is opened for one address
 * family, and the option calls take that family again as a flag, because IPv4 and IPv6 use
 * different option levels. Offload probing separates what is required (ECN marks on receive) from
 * what merely shapes the result, such as segmentation.
 */
#include "quic/udp_socket_calls.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <fmt/format.h>

#include "env/log.hpp"
#include "platform/files.hpp"
#include "quic/socket_address.hpp"
#include "quic/udp_socket.hpp"

namespace tavren::quic {
namespace {

// The UDP layer's batch sizes on this platform.
constexpr uint32_t kMaxSegments = 64;

Error last_os_error() {
  // Call this straight after the failing call: any system call in between may overwrite errno.
  return platform::os_error(errno);
}

Status set_int_option(int fd, int level, int name, int value) {
  if (::setsockopt(fd, level, name, &value, sizeof value) != 0) return last_os_error();
  return success();
}

Result<int> get_int_option(int fd, int level, int name) {
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(fd, level, name, &value, &length) != 0) return last_os_error();
  return value;
}

// Whether the kernel can segment sends; it does not change while the process runs.
bool kernel_has_gso() {
  // The static is initialised once, even with several threads arriving together, so the test
  // socket is opened at most once per process. Failing to open it is remembered as no support.
  static const bool has_gso = [] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return false;
    // Reading the option is enough: a kernel that does not know UDP_SEGMENT refuses it, and the
    // segment size it would return is not used.
    const bool ok = get_int_option(fd, SOL_UDP, UDP_SEGMENT).ok();
    ::close(fd);
    return ok;
  }();
  return has_gso;
}

}  // namespace

namespace udp_calls {

Result<platform::NativeSocket> open_socket(bool v6) {
  const int fd =
      ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return last_os_error();
  return fd;
}

void close_socket(platform::NativeSocket socket) {
  // A negative handle stands for no socket and is passed over.
  if (socket >= 0) ::close(socket);
}

Status make_v6_only(platform::NativeSocket socket) {
  // Linux accepts this option only before the socket is bound, so it has to come ahead of
  // bind_socket.
  return set_int_option(socket, IPPROTO_IPV6, IPV6_V6ONLY, 1);
}

Status set_buffer_size(platform::NativeSocket socket, bool receive, uint64_t bytes) {
  // The option takes an int, so larger requests are capped rather than wrapped: 3 GiB (3221225472)
  // becomes 2147483647.
  const int value = bytes > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes);
  return set_int_option(socket, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, value);
}

uint64_t buffer_size(platform::NativeSocket socket, bool receive) {
  // Linux doubles the size it is asked for to cover its own bookkeeping and reports the doubled
  // value, so a granted request for 1 MiB reads back as 2 MiB. A failed query gives 0.
  const auto value = get_int_option(socket, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF);
  return value.ok() && *value > 0 ? static_cast<uint64_t>(*value) : 0;
}

// Linux keeps a traffic class of its own for IPv6 packets.
Status set_type_of_service(platform::NativeSocket socket, bool v6, int tos) {
  // The value goes in as the whole byte, with the DSCP in its upper six bits: DSCP 46 is passed as
  // 184.
  return v6 ? set_int_option(socket, IPPROTO_IPV6, IPV6_TCLASS, tos)
            : set_int_option(socket, IPPROTO_IP, IP_TOS, tos);
}

Result<int> type_of_service(platform::NativeSocket socket, bool v6) {
  return v6 ? get_int_option(socket, IPPROTO_IPV6, IPV6_TCLASS)
            : get_int_option(socket, IPPROTO_IP, IP_TOS);
}

Status bind_socket(platform::NativeSocket socket, const protocol::SocketAddress& address) {
  const NativeAddress native = to_native(address);
  if (::bind(socket, native.get(), native.length) != 0) return last_os_error();
  return success();
}

Result<OffloadState> probe_offloads(platform::NativeSocket fd, bool v6, bool coalesce) {
  // The one step here whose failure ends the probe; the later options only change what the
  // returned state says.
  TAVREN_RETURN_IF_ERROR(v6 ? set_int_option(fd, IPPROTO_IPV6, IPV6_RECVTCLASS, 1)
                            : set_int_option(fd, IPPROTO_IP, IP_RECVTOS, 1),
                         "asking for ECN marks on receive");
  OffloadState state;
  // PROBE sets the don't-fragment bit and ignores the kernel's own path MTU estimate, which leaves
  // the sender free to test larger packets. If the option is refused, packets may be fragmented on
  // the way.
  state.may_fragment =
      !(v6 ? set_int_option(fd, IPPROTO_IPV6, IPV6_MTU_DISCOVER, IPV6_PMTUDISC_PROBE)
           : set_int_option(fd, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_PROBE))
           .ok();
  // One segment per send means that each packet needs a send of its own.
  state.gso_segments = kernel_has_gso() ? kMaxSegments : 1;
  if (coalesce && set_int_option(fd, SOL_UDP, UDP_GRO, 1)) state.gro_segments = kMaxSegments;
  return state;
}

}  // namespace udp_calls

void dscp_platform_note() {
  log::info(log::kQuicTarget,
            "udp: Linux marks this socket's packets with the DSCP as set (IP_TOS, IPV6_TCLASS on "
            "IPv6), with no system setting to turn on; a network on the path may still rewrite "
            "it");
}

Result<protocol::SocketAddress> UdpSocket::local_address() const {
  NativeAddress native;
  // The length is read as well as written: it must hold the room available on entry, and the
  // kernel replaces it with the size of the address.
  native.length = sizeof native.storage;
  if (::getsockname(handle_, native.get(), &native.length) != 0) return last_os_error();
  const auto address = from_native(native.get(), native.length);
  if (!address) return Error("the socket has no IP address");
  return *address;
}

Status UdpSocket::send_to(const protocol::SocketAddress& to, const void* data, size_t size) const {
  const NativeAddress native = to_native(to);
  for (;;) {
    if (::sendto(handle_, data, size, 0, native.get(), native.length) >= 0) return success();
    // Only an interrupted call is repeated. A full socket buffer comes back to the caller as an
    // error, since the socket is non-blocking.
    if (errno != EINTR) return last_os_error();
  }
}

Status UdpSocket::connect_to(const protocol::SocketAddress& peer) const {
  const NativeAddress native = to_native(peer);
  // Connecting a UDP socket sends nothing; it fixes the default destination and makes the kernel
  // drop datagrams from other sources.
  if (::connect(handle_, native.get(), native.length) != 0) {
    return last_os_error().context(
        fmt::format("connecting the UDP socket to {}", protocol::to_string(peer)));
  }
  return success();
}

Status UdpSocket::disconnect() const {
  // The port has to be read before the connect below, which may clear it.
  TAVREN_ASSIGN_OR_RETURN(const protocol::SocketAddress local, local_address());
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  if (::connect(handle_, &unspecified, sizeof unspecified) != 0) {
    return last_os_error().context("untying the UDP socket from its peer");
  }
  // A port that a bind to port 0 chose goes with the peer; the socket takes it back, so that
  // whoever knows it still reaches it.
  const protocol::IpAddress any =
      local.ip.is_v6() ? protocol::IpAddress::v6({}) : protocol::IpAddress::v4(0, 0, 0, 0);
  // The port is kept but the address is not: connecting may have replaced a wildcard with one
  // concrete local address, and binding to that would narrow what the socket receives.
  const NativeAddress native = to_native({any, local.port});
  // EINVAL means the socket is still bound, as it is when its port was chosen explicitly, so there
  // is nothing to restore.
  if (::bind(handle_, native.get(), native.length) != 0 && errno != EINVAL) {
    return last_os_error().context(fmt::format("binding port {} again", local.port));
  }
  return success();
}

}  // namespace tavren::quic
