/*
 * Answers STUN Binding requests from a thread of its own, bending the answer as the chosen
 * behaviour says. One receive is pending at a time: its handler parses the datagram, notes the
 * time, replies and then arms the next receive. The constructor queues the first receive before it
 * starts the thread, and the destructor stops the loop before it joins. The mutex guards the
 * request times, which callers read while the thread runs.
 */
#include "peers/stun_responder.hpp"

#include <array>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "protocol/stun/stun.hpp"
#include "quic/socket_address.hpp"

namespace tavren::testing {
namespace {

using asio::ip::udp;

protocol::SocketAddress address_of(const udp::endpoint& endpoint) {
  return *quic::from_native(endpoint.data(), static_cast<socklen_t>(endpoint.size()));
}

// Port 0 lets the system pick, so the two sockets of a State get different ports on the same
// address.
udp::endpoint endpoint_on(const protocol::IpAddress& ip) {
  const quic::NativeAddress native = quic::to_native(protocol::SocketAddress{ip, 0});
  udp::endpoint endpoint;
  std::memcpy(endpoint.data(), native.get(), native.length);
  endpoint.resize(native.length);
  return endpoint;
}

}  // namespace

struct StunResponder::State {
  State(StunBehaviour b, std::string k, const protocol::IpAddress& ip)
      : behaviour(b), key(std::move(k)), socket(io, endpoint_on(ip)), other(io, endpoint_on(ip)) {}

  void receive_next() {
    socket.async_receive_from(asio::buffer(buffer), sender, [this](std::error_code ec, size_t n) {
      // A failed receive is not armed again, which ends the answering for good.
      if (ec) return;
      answer({buffer.data(), n});
      // Armed only after the answer is out, because the next receive overwrites `buffer` and
      // `sender`.
      receive_next();
    });
  }

  void answer(std::span<const uint8_t> datagram) {
    const std::span<const uint8_t> key_bytes(reinterpret_cast<const uint8_t*>(key.data()),
                                             key.size());
    const auto parsed = protocol::parse_stun(datagram, key_bytes);
    if (!parsed.ok()) return;
    const auto* request = std::get_if<protocol::BindingRequest>(&parsed.message());
    if (request == nullptr) return;
    {
      std::lock_guard lock(mutex);
      // Noted before the behaviour is looked at, so a Silent responder still shows which requests
      // reached it.
      times.push_back(std::chrono::steady_clock::now());
    }
    protocol::BindingSuccess success{address_of(sender), request->transaction_id};
    switch (behaviour) {
      case StunBehaviour::Silent:
        return;
      case StunBehaviour::OtherPort:
        // Stays a usable port: 50000 becomes 50001, and 65535 becomes 1 instead of wrapping to 0.
        success.mapped.port =
            static_cast<uint16_t>(success.mapped.port == 65535 ? 1 : success.mapped.port + 1);
        break;
      case StunBehaviour::OtherAddress:
        // The false address keeps the family of the true one.
        success.mapped.ip = success.mapped.ip.is_v4() ? protocol::IpAddress::v4(192, 0, 2, 77)
                                                      : *protocol::parse_ip_address("2001:db8::77");
        break;
      case StunBehaviour::OtherTransaction:
        success.transaction_id[0] ^= 0xff;
        break;
      case StunBehaviour::Correct:
      case StunBehaviour::FromOtherPort:
        break;
    }
    // Encoded with the key after the changes, so a bent answer still carries valid checks and
    // differs in its content alone.
    const auto reply = protocol::encode_stun(success, key_bytes);
    udp::socket& from = behaviour == StunBehaviour::FromOtherPort ? other : socket;
    std::error_code ignored;
    from.send_to(asio::buffer(reply), sender, 0, ignored);
  }

  StunBehaviour behaviour;
  std::string key;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  udp::socket socket;
  udp::socket other;
  udp::endpoint sender;
  std::array<uint8_t, 2048> buffer{};
  mutable std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> times;
  std::thread thread;
};

StunResponder::StunResponder(StunBehaviour behaviour, std::string key, protocol::IpAddress ip)
    : state_(std::make_shared<State>(behaviour, std::move(key), ip)) {
  state_->receive_next();
  // The thread holds its own reference to the State, which its handlers use through a bare `this`.
  state_->thread = std::thread([state = state_] { state->io.run(); });
}

StunResponder::~StunResponder() {
  state_->work.reset();
  state_->io.stop();
  state_->thread.join();
}

uint16_t StunResponder::port() const {
  return state_->socket.local_endpoint().port();
}

std::vector<std::chrono::steady_clock::time_point> StunResponder::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->times;
}

}  // namespace tavren::testing
