#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "platform/error.hpp"
#include "platform/native_handle.hpp"
#include "protocol/net_address.hpp"
#include "quic/local_link.hpp"
#include "quic/settings_bridge.hpp"
#include "quic/udp_socket_reports.hpp"

namespace tavren::quic {

// A non-blocking UDP socket, tuned for bursts of video datagrams. It closes its
// handle when it goes away unless the handle has been released; an Asio socket can
// adopt it with assign(protocol, release()).
class UdpSocket {
 public:
  UdpSocket() = default;
  UdpSocket(platform::NativeSocket handle, protocol::IpAddress::Family family,
            uint8_t traffic_class, std::optional<OffloadState> offloads)
      : handle_(handle), family_(family), traffic_class_(traffic_class), offloads_(offloads) {}
  UdpSocket(UdpSocket&& other) noexcept { *this = std::move(other); }
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  platform::NativeSocket native_handle() const { return handle_; }
  // Hands the handle over; the socket no longer closes it.
  platform::NativeSocket release() { return std::exchange(handle_, platform::kNoSocket); }

  protocol::IpAddress::Family family() const { return family_; }
  Result<protocol::SocketAddress> local_address() const;

  // The DSCP in the type-of-service byte (0 when unmarked). A send that carries an ECN
  // mark sets the whole byte per packet, so it must combine the two.
  uint8_t traffic_class() const { return traffic_class_; }
  uint8_t traffic_class_with_ecn(uint8_t ecn) const {
    return static_cast<uint8_t>(traffic_class_ | (ecn & 0x3));
  }
  // What the UDP layer can batch on this socket; nothing when the probe failed.
  const std::optional<OffloadState>& offloads() const { return offloads_; }

  // One datagram to `to`; the would-block error comes back as it is.
  Status send_to(const protocol::SocketAddress& to, const void* data, size_t size) const;

  // Ties the socket to one peer, so that the kernel reports a datagram refused there (an
  // ICMP port unreachable) as a refused send or receive; datagrams from elsewhere are
  // dropped. `disconnect` unties it again and keeps its port.
  Status connect_to(const protocol::SocketAddress& peer) const;
  Status disconnect() const;

 private:
  platform::NativeSocket handle_ = platform::kNoSocket;
  protocol::IpAddress::Family family_ = protocol::IpAddress::Family::V4;
  uint8_t traffic_class_ = 0;
  std::optional<OffloadState> offloads_;
};

struct UdpSocketEnvironment {
  SettingLookup lookup = default_lookup();
  // Runs once per process in the first socket creation; later calls return at once.
  std::function<void()> link_report = local_link_report;
  // Off: each receive takes one datagram even with offloads on, to measure what GRO saves.
  bool receive_coalescing = true;
};

// Creates, tunes and binds a UDP socket of the bind address's family (IPv6 sockets are
// IPv6-only). Fails only when the socket cannot be created, made IPv6-only or bound.
Result<UdpSocket> create_udp_socket(const protocol::SocketAddress& bind);
Result<UdpSocket> create_udp_socket(const protocol::SocketAddress& bind,
                                    const UdpSocketEnvironment& environment);

}  // namespace tavren::quic
