#include "quic/udp_socket_calls.hpp"

#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

#include <fmt/format.h>

#include "env/log.hpp"
#include "platform/files.hpp"
#include "platform/win32/winsock.hpp"
#include "quic/socket_address.hpp"
#include "quic/udp_socket.hpp"
#include "quic/win32/udp_options.hpp"

namespace tavren::quic {
namespace {

// The UDP layer's batch sizes on this platform.
constexpr uint32_t kMaxSegments = 64;

Error socket_error() {
  return platform::os_error(::WSAGetLastError());
}

Status set_int_option(SOCKET socket, int level, int name, DWORD value) {
  if (::setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value) != 0)
    return socket_error();
  return success();
}

Result<int> get_int_option(SOCKET socket, int level, int name) {
  DWORD value = 0;
  int length = sizeof value;
  if (::getsockopt(socket, level, name, reinterpret_cast<char*>(&value), &length) != 0)
    return socket_error();
  return static_cast<int>(value);
}

// Whether the stack segments sends (Windows 10 and later; Wine refuses it). It does not change
// while the process runs.
bool stack_segments_sends() {
  static const bool segments = [] {
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET) return false;
    // 0 is the stack's own default: no segmentation unless a send asks for it.
    const bool ok = set_int_option(socket, IPPROTO_UDP, win32::kUdpSendMessageSize, 0).ok();
    ::closesocket(socket);
    return ok;
  }();
  return segments;
}

// A datagram refused at an address reaches Winsock as a reset of the next receive, on an
// unconnected socket too; only a socket tied to its one peer should hear of it.
Status report_refusals(SOCKET socket, bool on) {
  BOOL value = on ? TRUE : FALSE;
  DWORD returned = 0;
  if (::WSAIoctl(socket, SIO_UDP_CONNRESET, &value, sizeof value, nullptr, 0, &returned, nullptr,
                 nullptr) != 0) {
    return socket_error();
  }
  return success();
}

// The ECN bits alone where the stack offers them, else the whole type of service (Wine, and
// Windows before the ECN option); a stack with neither gives unmarked datagrams.
void ask_for_ecn_marks(SOCKET socket, bool v6) {
  const bool ecn = v6 ? set_int_option(socket, IPPROTO_IPV6, win32::kIpv6ReceiveEcn, 1).ok()
                      : set_int_option(socket, IPPROTO_IP, win32::kIpReceiveEcn, 1).ok();
  if (ecn) return;
  (void)(v6 ? set_int_option(socket, IPPROTO_IPV6, IPV6_RECVTCLASS, 1)
            : set_int_option(socket, IPPROTO_IP, IP_RECVTOS, 1));
}

}  // namespace

namespace udp_calls {

Result<platform::NativeSocket> open_socket(bool v6) {
  TAVREN_RETURN_IF_ERROR(platform::win32::start_winsock());
  // Overlapped, so that the runtime's completion port can adopt it.
  const SOCKET socket = ::WSASocketW(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return socket_error();
  u_long nonblocking = 1;
  if (::ioctlsocket(socket, FIONBIO, &nonblocking) != 0) {
    Error failed = socket_error();
    ::closesocket(socket);
    return failed;
  }
  (void)report_refusals(socket, false);
  return platform::NativeSocket{socket};
}

void close_socket(platform::NativeSocket socket) {
  if (socket != platform::kNoSocket) ::closesocket(socket);
}

Status make_v6_only(platform::NativeSocket socket) {
  return set_int_option(socket, IPPROTO_IPV6, IPV6_V6ONLY, 1);
}

Status set_buffer_size(platform::NativeSocket socket, bool receive, uint64_t bytes) {
  const DWORD value = bytes > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<DWORD>(bytes);
  return set_int_option(socket, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, value);
}

uint64_t buffer_size(platform::NativeSocket socket, bool receive) {
  const auto value = get_int_option(socket, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF);
  return value.ok() && *value > 0 ? static_cast<uint64_t>(*value) : 0;
}

// Winsock takes the type of service at the IP level for IPv6 sockets as well.
Status set_type_of_service(platform::NativeSocket socket, bool, int tos) {
  return set_int_option(socket, IPPROTO_IP, IP_TOS, static_cast<DWORD>(tos));
}

Result<int> type_of_service(platform::NativeSocket socket, bool) {
  return get_int_option(socket, IPPROTO_IP, IP_TOS);
}

Status bind_socket(platform::NativeSocket socket, const protocol::SocketAddress& address) {
  const NativeAddress native = to_native(address);
  if (::bind(socket, native.get(), native.length) != 0) return socket_error();
  return success();
}

// Each option is best effort: a stack without it (an older Windows, Wine) leaves the endpoint
// to one datagram per call, without ECN marks.
Result<OffloadState> probe_offloads(platform::NativeSocket socket, bool v6, bool coalesce) {
  ask_for_ecn_marks(socket, v6);
  OffloadState state;
  state.may_fragment = !(v6 ? set_int_option(socket, IPPROTO_IPV6, IPV6_DONTFRAG, 1)
                            : set_int_option(socket, IPPROTO_IP, IP_DONTFRAGMENT, 1))
                            .ok();
  state.gso_segments = stack_segments_sends() ? kMaxSegments : 1;
  if (coalesce && set_int_option(socket, IPPROTO_UDP, win32::kUdpReceiveMaxCoalescedSize,
                                 win32::kMaxCoalescedBytes)) {
    state.gro_segments = kMaxSegments;
  }
  return state;
}

}  // namespace udp_calls

void dscp_platform_note() {
  log::warn(log::kQuicTarget,
            "udp: Windows IGNORES a socket DSCP unless the registry value DisableUserTOSSetting "
            "under HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters is 0 AND the "
            "machine has been rebooted. It is absent by default, and absent means disabled. "
            "Until then this marking has no effect and any A/B against it is void");
}

Result<protocol::SocketAddress> UdpSocket::local_address() const {
  NativeAddress native;
  native.length = sizeof native.storage;
  if (::getsockname(handle_, native.get(), &native.length) != 0) return socket_error();
  const auto address = from_native(native.get(), native.length);
  if (!address) return Error("the socket has no IP address");
  return *address;
}

Status UdpSocket::send_to(const protocol::SocketAddress& to, const void* data, size_t size) const {
  const NativeAddress native = to_native(to);
  if (::sendto(handle_, static_cast<const char*>(data), static_cast<int>(size), 0, native.get(),
               native.length) == SOCKET_ERROR) {
    return socket_error();
  }
  return success();
}

Status UdpSocket::connect_to(const protocol::SocketAddress& peer) const {
  const NativeAddress native = to_native(peer);
  if (::connect(handle_, native.get(), native.length) != 0) {
    return socket_error().context(
        fmt::format("connecting the UDP socket to {}", protocol::to_string(peer)));
  }
  (void)report_refusals(handle_, true);
  return success();
}

// Winsock unties a datagram socket connected to the all-zero address and keeps its port.
Status UdpSocket::disconnect() const {
  const protocol::IpAddress any = family_ == protocol::IpAddress::Family::V6
                                      ? protocol::IpAddress::v6({})
                                      : protocol::IpAddress::v4(0, 0, 0, 0);
  const NativeAddress native = to_native({any, 0});
  if (::connect(handle_, native.get(), native.length) != 0) {
    return socket_error().context("untying the UDP socket from its peer");
  }
  (void)report_refusals(handle_, false);
  return success();
}

}  // namespace tavren::quic
