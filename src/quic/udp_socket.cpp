#include "quic/udp_socket.hpp"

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
#include "quic/local_link.hpp"
#include "quic/number_settings.hpp"
#include "quic/socket_address.hpp"
#include "quic/transport_settings.hpp"

namespace tavren::quic {
namespace {

// The UDP layer's batch sizes on this platform.
constexpr uint32_t kMaxSegments = 64;

Error last_os_error() {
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

int clamp_to_int(uint64_t value) {
  return value > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

uint64_t read_back_size(int fd, int name) {
  const auto value = get_int_option(fd, SOL_SOCKET, name);
  return value.ok() && *value > 0 ? static_cast<uint64_t>(*value) : 0;
}

// Whether the kernel can segment sends; it does not change while the process runs.
bool kernel_has_gso() {
  static const bool has_gso = [] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return false;
    const bool ok = get_int_option(fd, SOL_UDP, UDP_SEGMENT).ok();
    ::close(fd);
    return ok;
  }();
  return has_gso;
}

// The same set-up the QUIC engine relies on when it takes the socket over: ECN marks
// on receive, no fragmentation, and receive coalescing when asked for.
Result<OffloadState> probe_offloads(int fd, bool v6, bool gro_on) {
  TAVREN_RETURN_IF_ERROR(v6 ? set_int_option(fd, IPPROTO_IPV6, IPV6_RECVTCLASS, 1)
                            : set_int_option(fd, IPPROTO_IP, IP_RECVTOS, 1),
                         "asking for ECN marks on receive");
  OffloadState state;
  state.may_fragment =
      !(v6 ? set_int_option(fd, IPPROTO_IPV6, IPV6_MTU_DISCOVER, IPV6_PMTUDISC_PROBE)
           : set_int_option(fd, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_PROBE))
           .ok();
  state.gso_segments = kernel_has_gso() ? kMaxSegments : 1;
  if (gro_on && set_int_option(fd, SOL_UDP, UDP_GRO, 1)) state.gro_segments = kMaxSegments;
  return state;
}

// Marks the socket's packets; a failure is reported and passed over.
uint8_t mark_with_dscp(int fd, bool v6, uint32_t dscp) {
  if (dscp == 0) return 0;
  const int tos = static_cast<int>(dscp * 4);
  const int level = v6 ? IPPROTO_IPV6 : IPPROTO_IP;
  const int name = v6 ? IPV6_TCLASS : IP_TOS;
  const Status set = set_int_option(fd, level, name, tos);
  const Result<int> read_back = set ? get_int_option(fd, level, name) : Result<int>(Error("unset"));
  report_dscp(dscp, read_back, set);
  dscp_platform_note_once();
  return set ? static_cast<uint8_t>(tos) : 0;
}

void set_buffer(int fd, int name, uint64_t want, std::string_view message, std::string_view field) {
  const Status set = set_int_option(fd, SOL_SOCKET, name, clamp_to_int(want));
  if (!set)
    log::warn(log::kQuicTarget, std::string(message),
              {{"error", set.error().full()}, {field, want}});
}

}  // namespace

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    family_ = other.family_;
    traffic_class_ = other.traffic_class_;
    offloads_ = other.offloads_;
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

Result<protocol::SocketAddress> UdpSocket::local_address() const {
  NativeAddress native;
  native.length = sizeof native.storage;
  if (::getsockname(fd_, native.get(), &native.length) != 0) return last_os_error();
  const auto address = from_native(native.get(), native.length);
  if (!address) return Error("the socket has no IP address");
  return *address;
}

Status UdpSocket::send_to(const protocol::SocketAddress& to, const void* data, size_t size) const {
  const NativeAddress native = to_native(to);
  for (;;) {
    if (::sendto(fd_, data, size, 0, native.get(), native.length) >= 0) return success();
    if (errno != EINTR) return last_os_error();
  }
}

Status UdpSocket::connect_to(const protocol::SocketAddress& peer) const {
  const NativeAddress native = to_native(peer);
  if (::connect(fd_, native.get(), native.length) != 0) {
    return last_os_error().context(
        fmt::format("connecting the UDP socket to {}", protocol::to_string(peer)));
  }
  return success();
}

Status UdpSocket::disconnect() const {
  TAVREN_ASSIGN_OR_RETURN(const protocol::SocketAddress local, local_address());
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  if (::connect(fd_, &unspecified, sizeof unspecified) != 0) {
    return last_os_error().context("untying the UDP socket from its peer");
  }
  // A port that a bind to port 0 chose goes with the peer; the socket takes it back, so that
  // whoever knows it still reaches it.
  const protocol::IpAddress any =
      local.ip.is_v6() ? protocol::IpAddress::v6({}) : protocol::IpAddress::v4(0, 0, 0, 0);
  const NativeAddress native = to_native({any, local.port});
  if (::bind(fd_, native.get(), native.length) != 0 && errno != EINVAL) {
    return last_os_error().context(fmt::format("binding port {} again", local.port));
  }
  return success();
}

Result<UdpSocket> create_udp_socket(const protocol::SocketAddress& bind) {
  return create_udp_socket(bind, UdpSocketEnvironment{});
}

Result<UdpSocket> create_udp_socket(const protocol::SocketAddress& bind,
                                    const UdpSocketEnvironment& environment) {
  const bool v6 = bind.ip.is_v6();
  const int fd =
      ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return last_os_error().context("creating the UDP socket");
  // Owns the descriptor from here on, so every early return closes it.
  UdpSocket socket(fd, bind.ip.family, 0, std::nullopt);

  if (v6) {
    TAVREN_RETURN_IF_ERROR(set_int_option(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1),
                           fmt::format("setting IPV6_V6ONLY to {} on the socket for {}", "true",
                                       protocol::to_string(bind)));
  }

  const SettingLookup& lookup = environment.lookup;
  BufferSizes sizes;
  sizes.want_recv = env_u64("TAVREN_UDP_RECV_BUFFER", kDefaultRecvBuffer, lookup);
  sizes.want_send = env_u64("TAVREN_UDP_SEND_BUFFER", kDefaultSendBuffer, lookup);
  set_buffer(fd, SO_RCVBUF, sizes.want_recv, "could not set the UDP receive buffer", "want_recv");
  set_buffer(fd, SO_SNDBUF, sizes.want_send, "could not set the UDP send buffer", "want_send");
  const uint8_t traffic_class = mark_with_dscp(fd, v6, dscp_setting(lookup));

  const NativeAddress native = to_native(bind);
  if (::bind(fd, native.get(), native.length) != 0) {
    return last_os_error().context(fmt::format("binding {}", protocol::to_string(bind)));
  }

  sizes.got_recv = read_back_size(fd, SO_RCVBUF);
  sizes.got_send = read_back_size(fd, SO_SNDBUF);
  report_buffer_sizes(sizes);

  if (environment.link_report) environment.link_report();

  const bool gso_on = gso_enabled(lookup);
  auto offloads = probe_offloads(fd, v6, gso_on && environment.receive_coalescing);
  report_offloads(offloads, gso_on);
  return UdpSocket(socket.release(), bind.ip.family, traffic_class,
                   offloads ? std::optional<OffloadState>(*offloads) : std::nullopt);
}

}  // namespace tavren::quic
