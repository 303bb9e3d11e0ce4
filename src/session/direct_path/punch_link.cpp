/*
 * Implements the probe loop's link over a real probe channel, converting between the loop's clock
 * and the steady clock.
 */
#include "session/direct_path/punch_link.hpp"

namespace tavren::session {

// With a speedup of 4, one real second after origin_ reads as four.
PunchClock::time_point ProbeChannelPunchLink::now() const {
  return origin_ + (PunchClock::now() - origin_) * speedup_;
}

Status ProbeChannelPunchLink::send(const protocol::SocketAddress& to,
                                   std::span<const uint8_t> bytes) {
  if (!channel_.socket) return Error("the probe socket is gone");
  return quic::send_raw_datagram(*channel_.socket, to, bytes);
}

asio::awaitable<quic::ProbeReceiver::Wait> ProbeChannelPunchLink::receive_until(
    PunchClock::time_point until) {
  // The inverse of now(): at speedup 4, a deadline 12 ms after origin_ becomes 3 real ms.
  const auto real_until = origin_ + (until - origin_) / speedup_;
  co_return co_await channel_.receiver.receive_until(real_until);
}

asio::awaitable<void> ProbeChannelPunchLink::discard_queued() {
  // The deadline is long past, so this takes what is queued without waiting for more.
  while (channel_.receiver.queued() > 0)
    (void)co_await channel_.receiver.receive_until(PunchClock::time_point::min());
}

uint64_t ProbeChannelPunchLink::dropped() const {
  return channel_.socket ? quic::probe_drop_counter(*channel_.socket) : 0;
}

}  // namespace tavren::session
