#pragma once

// The NAT mapping check over the relay's second port: one STUN Binding request, re-sent
// on a fixed schedule from the relay connection's own socket, and the first valid answer.

#include <array>
#include <chrono>
#include <span>
#include <string_view>

#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "protocol/net_address.hpp"
#include "protocol/stun/stun_transaction_id.hpp"
#include "quic/probe_socket.hpp"
#include "relay/nat_mapping.hpp"

namespace tavren::relay {

using NatClock = std::chrono::steady_clock;

// When each send is due, from the start of the check, and when the check gives up.
inline constexpr std::array<std::chrono::milliseconds, 3> kNatCheckSends{
    std::chrono::milliseconds(0), std::chrono::milliseconds(120), std::chrono::milliseconds(260)};
inline constexpr std::chrono::milliseconds kNatCheckDeadline{400};

// The check's view of the socket and of time, so that its schedule can be tested.
class NatCheckLink {
 public:
  virtual ~NatCheckLink() = default;
  virtual NatClock::time_point now() const = 0;
  virtual Status send(const protocol::SocketAddress& to, std::span<const uint8_t> bytes) = 0;
  // The next probe datagram, or none once `until` has passed or the channel closed.
  virtual asio::awaitable<quic::ProbeReceiver::Wait> receive_until(NatClock::time_point until) = 0;
};

// Over the probing endpoint's socket and its probe channel, on the real clock.
class ProbeChannelLink final : public NatCheckLink {
 public:
  explicit ProbeChannelLink(quic::ProbeChannel& channel) : channel_(channel) {}
  NatClock::time_point now() const override { return NatClock::now(); }
  Status send(const protocol::SocketAddress& to, std::span<const uint8_t> bytes) override;
  asio::awaitable<quic::ProbeReceiver::Wait> receive_until(NatClock::time_point until) override;

 private:
  quic::ProbeChannel& channel_;
};

// Asks `target` (the relay's address with its STUN port) where it sees this socket and
// classifies the answer against `via_main`. Never fails: silence, stray datagrams and
// failed sends only make the mapping "unknown".
asio::awaitable<NatCheck> run_nat_check(NatCheckLink& link, const protocol::SocketAddress& target,
                                        std::string_view token,
                                        const protocol::SocketAddress& via_main,
                                        protocol::RandomSource random = protocol::os_random);

}  // namespace tavren::relay
