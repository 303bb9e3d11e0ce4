/*
 * Runs a relay that reads a hello frame from a QUIC stream, sends the configured answer and, after
 * Ready, hands connection and stream to the media host player. The constructor completes the
 * shared State before it creates the QUIC peer, because serve() reads the options, script and STUN
 * port from it. The State's mutex guards the recorded hellos and the list of greeted connections,
 * which the stream coroutines and hellos() may touch at the same time.
 */
#include "peers/fake_relay.hpp"

#include <nlohmann/json.hpp>

#include "peers/fake_media_host.hpp"
#include "peers/session_pki.hpp"
#include "quic/stream_frames.hpp"

namespace tavren::testing {
namespace {

// Switched-off members are left out of the object instead of being sent as null. An override in
// the options wins over the address seen or the real STUN port.
std::string ready_json(const FakeRelayOptions& options, const protocol::SocketAddress& seen,
                       uint16_t stun_port) {
  nlohmann::json ready = {{"datagrams", options.datagrams}};
  if (options.report_reflexive) {
    ready["reflexive"] = protocol::to_string(options.reflexive.value_or(seen));
  }
  if (options.offer_stun_port) ready["stun_port"] = options.stun_port.value_or(stun_port);
  return nlohmann::json{{"Ready", ready}}.dump();
}

std::string answer_json(const FakeRelayOptions& options, const protocol::SocketAddress& seen,
                        uint16_t stun_port) {
  switch (options.answer) {
    case RelayAnswer::Rejected:
      return nlohmann::json{{"Rejected", {{"reason", options.reason}}}}.dump();
    case RelayAnswer::Stats:
      return nlohmann::json{
          {"Stats", {{"active_sessions", 1}, {"total_sessions", 2}, {"bytes_forwarded", 3}}}}
          .dump();
    case RelayAnswer::Ready:
      break;
  }
  return ready_json(options, seen, stun_port);
}

std::optional<ReceivedHello> read_hello(const std::vector<uint8_t>& body) {
  // The last argument turns off exceptions, so bad JSON comes back as a discarded value and the
  // hello is dropped. Missing members of a hello become empty strings.
  const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (json.is_discarded() || !json.contains("Hello")) return std::nullopt;
  const auto& hello = json["Hello"];
  if (!hello.is_object()) return std::nullopt;
  ReceivedHello received;
  received.session = hello.value("session", "");
  received.token = hello.value("token", "");
  received.role = hello.value("role", "");
  return received;
}

}  // namespace

FakeRelay::FakeRelay(FakeRelayOptions options) {
  state_->options = std::move(options);
  const auto& o = state_->options;
  state_->script = o.script ? o.script : std::make_shared<AcceptingScript>();
  // The responder comes first because its port is known only once it exists, and Ready may have to
  // report it.
  stun_ = std::make_unique<StunResponder>(o.stun, o.token, o.bind.ip);
  state_->stun_port = stun_->port();

  QuicPeerOptions peer = session_peer_options(o.certificate, "vesk-relay/1");
  peer.bind = o.bind;
  peer.echo_datagrams = false;
  // The callback holds the State itself and not `this`, and serve() takes its arguments by value,
  // so a suspended coroutine keeps what it uses alive.
  peer.on_connection_stream = [state = state_](std::shared_ptr<quic::Connection> connection,
                                               quic::Stream stream) {
    return serve(state, std::move(connection), std::move(stream));
  };
  peer_ = std::make_unique<QuicPeer>(std::move(peer));
}

bool FakeRelay::first_stream(State& state, const std::shared_ptr<quic::Connection>& connection) {
  std::lock_guard lock(state.mutex);
  // Weak pointers let closed connections go; an expired entry locks to null and matches no live
  // connection.
  for (const auto& seen : state.greeted) {
    if (seen.lock() == connection) return false;
  }
  state.greeted.push_back(connection);
  return true;
}

asio::awaitable<void> FakeRelay::serve(std::shared_ptr<State> state,
                                       std::shared_ptr<quic::Connection> connection,
                                       quic::Stream stream) {
  // Without a lanes handler first_stream() is not consulted, and each stream is read as a hello.
  if (state->options.lanes && !first_stream(*state, connection)) {
    co_await state->options.lanes(std::move(connection), std::move(stream));
    co_return;
  }
  auto body = co_await quic::read_control_frame(stream);
  if (!body.ok()) co_return;
  const auto hello = read_hello(*body);
  if (!hello) co_return;
  {
    // The lock's scope ends before the next co_await, so the mutex is not held while the coroutine
    // is suspended.
    std::lock_guard lock(state->mutex);
    state->hellos.push_back(*hello);
  }
  const std::string answer =
      answer_json(state->options, connection->remote_address(), state->stun_port);
  const Status sent = co_await quic::write_control_frame(stream, answer);
  if (!sent.ok() || state->options.answer != RelayAnswer::Ready) co_return;
  auto playing =
      play_media_host(state->script, state->media, std::move(connection), std::move(stream));
  co_await std::move(playing);
}

std::vector<ReceivedHello> FakeRelay::hellos() const {
  std::lock_guard lock(state_->mutex);
  return state_->hellos;
}

}  // namespace tavren::testing
