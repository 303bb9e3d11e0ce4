/*
 * Creates and tunes UDP sockets and manages the ownership of their handles. create_udp_socket
 * opens the socket, sets its options, binds it, reads back what was granted and probes the
 * offloads, and the result carries the traffic class and offload state that sends rely on.
 * Opening, the IPv6-only switch and binding can fail the creation; buffer sizes, the DSCP mark and
 * the probe are only reported when they fail.
 */
#include "quic/udp_socket.hpp"

#include <utility>

#include <fmt/format.h>

#include "env/log.hpp"
#include "quic/number_settings.hpp"
#include "quic/transport_settings.hpp"
#include "quic/udp_socket_calls.hpp"

namespace tavren::quic {
namespace {

// Marks the socket's packets; a failure is reported and passed over.
uint8_t mark_with_dscp(platform::NativeSocket socket, bool v6, uint32_t dscp) {
  // 0 means unmarked: the option is not touched and nothing is logged.
  if (dscp == 0) return 0;
  // The DSCP is the upper six bits of the byte, above the two ECN bits: 32 becomes 128, and the
  // largest, 63, becomes 252.
  const int tos = static_cast<int>(dscp * 4);
  const Status set = udp_calls::set_type_of_service(socket, v6, tos);
  // The placeholder error is not logged, because report_dscp looks at the failed set first.
  const Result<int> read_back =
      set ? udp_calls::type_of_service(socket, v6) : Result<int>(Error("unset"));
  report_dscp(dscp, read_back, set);
  dscp_platform_note_once();
  // This byte is later combined with ECN for each packet, so a mark the system refused must not be
  // returned.
  return set ? static_cast<uint8_t>(tos) : 0;
}

void set_buffer(platform::NativeSocket socket, bool receive, uint64_t want,
                std::string_view message, std::string_view field) {
  const Status set = udp_calls::set_buffer_size(socket, receive, want);
  if (!set)
    log::warn(log::kQuicTarget, std::string(message),
              {{"error", set.error().full()}, {field, want}});
}

}  // namespace

Result<UdpSocket> create_udp_socket(const protocol::SocketAddress& bind) {
  return create_udp_socket(bind, UdpSocketEnvironment{});
}

Result<UdpSocket> create_udp_socket(const protocol::SocketAddress& bind,
                                    const UdpSocketEnvironment& environment) {
  const bool v6 = bind.ip.is_v6();
  TAVREN_ASSIGN_OR_RETURN(const platform::NativeSocket handle, udp_calls::open_socket(v6),
                          "creating the UDP socket");
  // Owns the handle from here on, so every early return closes it.
  UdpSocket socket(handle, bind.ip.family, 0, std::nullopt);

  // This has to happen before the bind, after which the system no longer lets the option change.
  if (v6) {
    TAVREN_RETURN_IF_ERROR(udp_calls::make_v6_only(handle),
                           fmt::format("setting IPV6_V6ONLY to {} on the socket for {}", "true",
                                       protocol::to_string(bind)));
  }

  const SettingLookup& lookup = environment.lookup;
  BufferSizes sizes;
  sizes.want_recv = env_u64("TAVREN_UDP_RECV_BUFFER", kDefaultRecvBuffer, lookup);
  sizes.want_send = env_u64("TAVREN_UDP_SEND_BUFFER", kDefaultSendBuffer, lookup);
  set_buffer(handle, true, sizes.want_recv, "could not set the UDP receive buffer", "want_recv");
  set_buffer(handle, false, sizes.want_send, "could not set the UDP send buffer", "want_send");
  const uint8_t traffic_class = mark_with_dscp(handle, v6, dscp_setting(lookup));

  TAVREN_RETURN_IF_ERROR(udp_calls::bind_socket(handle, bind),
                         fmt::format("binding {}", protocol::to_string(bind)));

  // A successful set does not say how much was granted, so both sizes are read back for the
  // report.
  sizes.got_recv = udp_calls::buffer_size(handle, true);
  sizes.got_send = udp_calls::buffer_size(handle, false);
  report_buffer_sizes(sizes);

  // The callback may be empty, and calling an empty std::function throws.
  if (environment.link_report) environment.link_report();

  const bool gso_on = gso_enabled(lookup);
  // Receive coalescing needs both switches, so turning GSO off also turns off the joining of
  // received datagrams.
  auto offloads = udp_calls::probe_offloads(handle, v6, gso_on && environment.receive_coalescing);
  report_offloads(offloads, gso_on);
  // Releasing the handle leaves the local object nothing to close; otherwise its destructor would
  // close the handle just returned. A failed probe leaves the offloads absent, and try_send then
  // refuses segmented sends.
  return UdpSocket(socket.release(), bind.ip.family, traffic_class,
                   offloads ? std::optional<OffloadState>(*offloads) : std::nullopt);
}

// Closes the handle held so far, then takes the other's and leaves kNoSocket behind, so one handle
// has one owner. The self check keeps a self-move from closing its own handle. The move
// constructor also comes through here with no handle yet, so close_socket must accept kNoSocket.
UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    udp_calls::close_socket(handle_);
    handle_ = std::exchange(other.handle_, platform::kNoSocket);
    family_ = other.family_;
    traffic_class_ = other.traffic_class_;
    offloads_ = other.offloads_;
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  udp_calls::close_socket(handle_);
}

}  // namespace tavren::quic
