#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include "platform/error.hpp"
#include "protocol/net_address.hpp"

namespace tavren::quic {

class Endpoint;

// One STUN datagram that the probe socket took from the QUIC socket.
struct ProbeDatagram {
  std::vector<uint8_t> bytes;
  protocol::SocketAddress from;
};

inline constexpr size_t kProbeChannelCapacity = 64;

// What the probe socket and the receiver of its channel share; used on the endpoint's
// strand, apart from the drop counter.
struct ProbeState {
  explicit ProbeState(const asio::any_io_executor& executor)
      : wake(executor, asio::steady_timer::time_point::max()) {}
  std::deque<ProbeDatagram> queue;
  std::atomic<uint64_t> dropped{0};
  bool receiver_gone = false;
  bool socket_gone = false;
  asio::steady_timer wake;
};

// The receiving end of the probe channel. Releasing it makes every later probe a drop.
class ProbeReceiver {
 public:
  ProbeReceiver() = default;  // receives nothing; only to be assigned to
  explicit ProbeReceiver(std::shared_ptr<ProbeState> state) : state_(std::move(state)) {}
  ProbeReceiver(ProbeReceiver&&) = default;
  ProbeReceiver& operator=(ProbeReceiver&&) = default;
  ~ProbeReceiver();

  // The next probe; nothing once the probe socket is gone and the queue is empty.
  asio::awaitable<std::optional<ProbeDatagram>> receive();

  // What a bounded wait for the next probe ended with.
  struct Wait {
    std::optional<ProbeDatagram> datagram;
    bool closed = false;  // the probe socket is gone and nothing is queued
  };
  // The next probe, or nothing once `until` has passed. One waiter at a time.
  asio::awaitable<Wait> receive_until(std::chrono::steady_clock::time_point until);
  size_t queued() const { return state_->queue.size(); }

 private:
  std::shared_ptr<ProbeState> state_;
};

// Splits STUN off the endpoint's socket into the probe channel, and sends probes from it.
class ProbeSocket {
 public:
  ProbeSocket(std::weak_ptr<Endpoint> endpoint, std::shared_ptr<ProbeState> state)
      : endpoint_(std::move(endpoint)), state_(std::move(state)) {}
  ProbeSocket(const ProbeSocket&) = delete;
  ProbeSocket& operator=(const ProbeSocket&) = delete;
  ~ProbeSocket();

  // Takes the datagram when it is STUN; true when taken (queued or dropped).
  bool divert(std::span<const uint8_t> datagram, const protocol::SocketAddress& from);

  uint64_t dropped() const { return state_->dropped.load(); }
  Status send(const protocol::SocketAddress& to, std::span<const uint8_t> bytes) const;

 private:
  std::weak_ptr<Endpoint> endpoint_;
  std::shared_ptr<ProbeState> state_;
};

// The probe socket's shared state with the receiving end of its channel: what a relay
// join hands on to hole punching.
struct ProbeChannel {
  std::shared_ptr<ProbeSocket> socket;
  ProbeReceiver receiver;
};

// One datagram from the endpoint's own socket, without waiting (would-block comes back).
Status send_raw_datagram(const ProbeSocket& socket, const protocol::SocketAddress& to,
                         std::span<const uint8_t> bytes);
uint64_t probe_drop_counter(const ProbeSocket& socket);

// Installs a probe socket on the endpoint; the receiver goes to the caller.
std::pair<std::shared_ptr<ProbeSocket>, ProbeReceiver> new_probe_socket(
    const std::shared_ptr<Endpoint>& endpoint);

}  // namespace tavren::quic
