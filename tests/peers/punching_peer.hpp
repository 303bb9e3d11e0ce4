#pragma once

// The media host's side of a punched path on loopback: one UDP socket that answers the
// viewer's STUN checks, sends checks of its own, and serves QUIC (vesk-media/1) on the
// same socket, as a host behind a NAT would after the punch. It can go silent on command.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peers/quic_peer.hpp"

namespace tavren::testing {

struct PunchingPeerOptions {
  std::string certificate = "host";  // a certificate of session_pki()
  std::string key = "media-token";   // signs and checks every STUN message
  bool answer_checks = true;
  bool serve_quic = true;  // false: QUIC packets are dropped, STUN still answered
  // Streams the viewer opens on a punched connection; none: each is echoed.
  std::function<asio::awaitable<void>(std::shared_ptr<quic::Connection>, quic::Stream)>
      on_connection_stream;
};

class PunchingPeer {
 public:
  explicit PunchingPeer(PunchingPeerOptions options = {});
  ~PunchingPeer();
  PunchingPeer(const PunchingPeer&) = delete;
  PunchingPeer& operator=(const PunchingPeer&) = delete;

  protocol::SocketAddress address() const { return quic_->address(); }
  std::string pin() const { return pin_; }
  QuicPeer& quic() { return *quic_; }

  // Sends a Binding request to `target` every `interval` until the peer goes.
  void probe(protocol::SocketAddress target,
             std::chrono::milliseconds interval = std::chrono::milliseconds(10));
  // While set, everything arriving on the socket is dropped, QUIC included.
  void set_silent(bool silent) { state_->silent = silent; }

  unsigned checks_received() const { return state_->checks.load(); }
  // Success responses that answered one of our own checks, and where they said we were.
  std::vector<protocol::SocketAddress> answers_received() const;

 private:
  struct State {
    PunchingPeerOptions options;
    std::atomic<bool> silent{false};
    std::atomic<unsigned> checks{0};
    bool stopping = false;  // guarded by `mutex`, told through `stop`
    std::condition_variable stop;
    mutable std::mutex mutex;
    std::vector<std::array<uint8_t, 12>> sent;
    std::vector<protocol::SocketAddress> answers;
  };
  static bool divert(State& state, std::span<const uint8_t> datagram,
                     const protocol::SocketAddress& from, const QuicPeerOptions::RawSend& send);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::string pin_;
  std::unique_ptr<QuicPeer> quic_;
  std::thread prober_;
};

}  // namespace tavren::testing
