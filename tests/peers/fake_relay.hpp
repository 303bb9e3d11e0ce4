#pragma once

// A relay on loopback speaking vesk-relay/1: it answers each client's Hello as configured
// and, after Ready, plays the media host on the hello stream itself. Its STUN responder
// listens on a second UDP port.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/media_host_script.hpp"
#include "peers/quic_peer.hpp"
#include "peers/stun_responder.hpp"

namespace tavren::testing {

enum class RelayAnswer { Ready, Rejected, Stats };

struct FakeRelayOptions {
  std::string certificate = "relay";  // a certificate of session_pki()
  protocol::SocketAddress bind = {protocol::IpAddress::v4(127, 0, 0, 1), 0};
  RelayAnswer answer = RelayAnswer::Ready;
  // Ready.
  bool datagrams = true;
  bool report_reflexive = true;
  std::optional<protocol::SocketAddress> reflexive;  // given: sent instead of the address seen
  bool offer_stun_port = true;
  std::optional<uint16_t> stun_port;  // given: sent instead of the responder's port
  StunBehaviour stun = StunBehaviour::Correct;
  std::string token = "media-token";  // keys the STUN messages
  // Rejected.
  std::string reason = "bad token";
  // Null: the opening exchange with the default acceptance.
  std::shared_ptr<MediaHostScript> script;
  // Streams a client opens after its hello, on the same connection (the host's lanes);
  // none: they are read as further hellos.
  std::function<asio::awaitable<void>(std::shared_ptr<quic::Connection>, quic::Stream)> lanes;
};

// One Hello as the relay read it, member by member, from its JSON.
struct ReceivedHello {
  std::string session;
  std::string token;
  std::string role;
};

class FakeRelay {
 public:
  explicit FakeRelay(FakeRelayOptions options = {});

  protocol::SocketAddress address() const { return peer_->address(); }
  uint16_t stun_port() const { return stun_->port(); }
  const StunResponder& stun() const { return *stun_; }
  std::vector<ReceivedHello> hellos() const;
  // What the client sent on the hello stream after Ready.
  const MediaHostRecord& media() const { return *state_->media; }
  QuicPeer& peer() { return *peer_; }

 private:
  struct State {
    FakeRelayOptions options;
    uint16_t stun_port = 0;
    std::shared_ptr<MediaHostScript> script;
    std::shared_ptr<MediaHostRecord> media = std::make_shared<MediaHostRecord>();
    mutable std::mutex mutex;
    std::vector<ReceivedHello> hellos;
    std::vector<std::weak_ptr<quic::Connection>> greeted;
  };
  // True the first time a connection asks: its first stream is its hello.
  static bool first_stream(State& state, const std::shared_ptr<quic::Connection>& connection);
  static asio::awaitable<void> serve(std::shared_ptr<State> state,
                                     std::shared_ptr<quic::Connection> connection,
                                     quic::Stream stream);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::unique_ptr<StunResponder> stun_;
  std::unique_ptr<QuicPeer> peer_;
};

}  // namespace tavren::testing
