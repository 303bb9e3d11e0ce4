/*
 * Moves STUN datagrams arriving on the QUIC socket into a bounded queue that a coroutine reads.
 * The endpoint calls the diverter for a datagram; a STUN one is queued and the timer in the shared
 * state is cancelled, which wakes the reader. Each end marks itself gone in that state, so the
 * other can stop queueing or waiting.
 */
#include "quic/probe_socket.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "quic/endpoint.hpp"
#include "quic/stun_split.hpp"

namespace tavren::quic {

ProbeReceiver::~ProbeReceiver() {
  // The state is null after a move or default construction.
  if (!state_) return;
  state_->receiver_gone = true;
  state_->queue.clear();
}

asio::awaitable<std::optional<ProbeDatagram>> ProbeReceiver::receive() {
  // The coroutine holds its own reference, so the state outlives a receiver destroyed during the
  // wait.
  auto state = state_;
  while (state->queue.empty() && !state->socket_gone) {
    // The cancelled wait is the wake-up signal; as_tuple returns its error code as a value instead
    // of throwing, and the loop then checks the queue again.
    co_await state->wake.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
  if (state->queue.empty()) co_return std::nullopt;
  ProbeDatagram next = std::move(state->queue.front());
  state->queue.pop_front();
  co_return next;
}

asio::awaitable<ProbeReceiver::Wait> ProbeReceiver::receive_until(
    std::chrono::steady_clock::time_point until) {
  auto state = state_;
  while (state->queue.empty() && !state->socket_gone && std::chrono::steady_clock::now() < until) {
    // A probe cancels the wait early; otherwise it ends at `until`.
    state->wake.expires_at(until);
    co_await state->wake.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
  // Puts the timer back to never expiring; otherwise a later receive() would find a passed
  // deadline and spin instead of sleeping.
  state->wake.expires_at(asio::steady_timer::time_point::max());
  Wait wait;
  // The queue is checked before the outcome is decided, so a probe that arrived right at the
  // deadline is still delivered. A deadline already past makes this a plain poll.
  if (!state->queue.empty()) {
    wait.datagram = std::move(state->queue.front());
    state->queue.pop_front();
  } else {
    wait.closed = state->socket_gone;
  }
  co_return wait;
}

ProbeSocket::~ProbeSocket() {
  state_->socket_gone = true;
  state_->wake.cancel();
}

bool ProbeSocket::divert(std::span<const uint8_t> datagram, const protocol::SocketAddress& from) {
  if (!is_stun_datagram(datagram)) return false;
  if (state_->receiver_gone || state_->queue.size() >= kProbeChannelCapacity) {
    state_->dropped.fetch_add(1);
    // A dropped probe still counts as taken, which keeps it from being treated as QUIC. With 64
    // queued, the 65th is lost and the older ones stay.
    return true;
  }
  state_->queue.push_back(ProbeDatagram{{datagram.begin(), datagram.end()}, from});
  state_->wake.cancel();
  return true;
}

Status ProbeSocket::send(const protocol::SocketAddress& to, std::span<const uint8_t> bytes) const {
  // The weak reference avoids a cycle, as the endpoint's diverter holds this socket.
  auto endpoint = endpoint_.lock();
  if (!endpoint) return Error("the probe socket's endpoint is closed");
  return endpoint->send_datagram(to, bytes);
}

Status send_raw_datagram(const ProbeSocket& socket, const protocol::SocketAddress& to,
                         std::span<const uint8_t> bytes) {
  return socket.send(to, bytes);
}

uint64_t probe_drop_counter(const ProbeSocket& socket) {
  return socket.dropped();
}

std::pair<std::shared_ptr<ProbeSocket>, ProbeReceiver> new_probe_socket(
    const std::shared_ptr<Endpoint>& endpoint) {
  auto state = std::make_shared<ProbeState>(endpoint->strand());
  auto socket = std::make_shared<ProbeSocket>(endpoint, state);
  endpoint->set_diverter(
      [socket](std::span<const uint8_t> datagram, const protocol::SocketAddress& from) {
        return socket->divert(datagram, from);
      });
  return {socket, ProbeReceiver(state)};
}

}  // namespace tavren::quic
