#pragma once

// The probe loop's view of the relay socket and of time, so that its four-second schedule
// can be run on a scripted clock.

#include <chrono>
#include <cstdint>
#include <span>

#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "protocol/net_address.hpp"
#include "quic/probe_socket.hpp"

namespace tavren::session {

using PunchClock = std::chrono::steady_clock;

class PunchLink {
 public:
  virtual ~PunchLink() = default;
  virtual PunchClock::time_point now() const = 0;
  // One raw datagram from the probe socket.
  virtual Status send(const protocol::SocketAddress& to, std::span<const uint8_t> bytes) = 0;
  // The next probe datagram, or none once `until` has passed or the channel closed.
  virtual asio::awaitable<quic::ProbeReceiver::Wait> receive_until(
      PunchClock::time_point until) = 0;
  // Drops what was queued before the run began.
  virtual asio::awaitable<void> discard_queued() = 0;
  // Probe datagrams the socket dropped on receipt over its whole life.
  virtual uint64_t dropped() const = 0;
};

// Over the relay join's probe channel. A `speedup` above 1 runs the loop's clock that many
// times faster than the real one (loopback tests, where four seconds would be wasted).
class ProbeChannelPunchLink final : public PunchLink {
 public:
  explicit ProbeChannelPunchLink(quic::ProbeChannel& channel, unsigned speedup = 1)
      : channel_(channel), speedup_(speedup == 0 ? 1 : speedup) {}

  PunchClock::time_point now() const override;
  Status send(const protocol::SocketAddress& to, std::span<const uint8_t> bytes) override;
  asio::awaitable<quic::ProbeReceiver::Wait> receive_until(PunchClock::time_point until) override;
  asio::awaitable<void> discard_queued() override;
  uint64_t dropped() const override;

 private:
  quic::ProbeChannel& channel_;
  unsigned speedup_;
  PunchClock::time_point origin_ = PunchClock::now();
};

}  // namespace tavren::session
