/*
 * Shares one UDP socket between STUN and QUIC by giving a QuicPeer a divert hook that sees
 * arriving datagrams before QUIC does. Incoming checks are counted and answered in that hook, on
 * the peer's thread, while probe sends checks from a thread of its own. The two meet in State:
 * probe stores its transaction ids under the mutex, and divert accepts an answer by finding its id
 * among them.
 */
#include "peers/punching_peer.hpp"

#include <algorithm>
#include <cstring>

#include "peers/session_pki.hpp"
#include "peers/stun_wire.hpp"
#include "trust/pin.hpp"

namespace tavren::testing {

PunchingPeer::PunchingPeer(PunchingPeerOptions options)
    : pin_(trust::certificate_sha256_hex(session_pki()[options.certificate].der)) {
  // Filled in before the QuicPeer exists, since its thread may call divert as soon as it runs.
  state_->options = options;
  QuicPeerOptions peer = session_peer_options(options.certificate, "vesk-media/1");
  peer.on_connection_stream = options.on_connection_stream;
  peer.divert = [state = state_](std::span<const uint8_t> datagram,
                                 const protocol::SocketAddress& from,
                                 const QuicPeerOptions::RawSend& send) {
    return divert(*state, datagram, from, send);
  };
  quic_ = std::make_unique<QuicPeer>(std::move(peer));
}

PunchingPeer::~PunchingPeer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->stop.notify_all();
  // Joined while quic_ still exists, because the prober sends through it.
  if (prober_.joinable()) prober_.join();
}

// True swallows the datagram, false hands it to QUIC. STUN that does not decode with the key is
// swallowed too, and a check counts even when answers are turned off.
bool PunchingPeer::divert(State& state, std::span<const uint8_t> datagram,
                          const protocol::SocketAddress& from,
                          const QuicPeerOptions::RawSend& send) {
  if (state.silent) return true;
  if (!stun_wire::looks_like_stun(datagram)) return !state.options.serve_quic;
  const auto message = stun_wire::decode(datagram, state.options.key);
  if (!message) return true;
  if (message->request) {
    ++state.checks;
    if (!state.options.answer_checks) return true;
    const stun_wire::Message answer{false, message->transaction, from};
    // Goes through `send`, as send_raw would wait for the very thread this runs on.
    send(from, stun_wire::encode(answer, state.options.key));
    return true;
  }
  std::lock_guard lock(state.mutex);
  if (std::find(state.sent.begin(), state.sent.end(), message->transaction) != state.sent.end())
    state.answers.push_back(*message->mapped);
  return true;
}

// Call at most once per peer: assigning over a joinable std::thread terminates the program.
void PunchingPeer::probe(protocol::SocketAddress target, std::chrono::milliseconds interval) {
  prober_ = std::thread([this, target, interval] {
    for (uint32_t n = 1;; ++n) {
      stun_wire::Message check;
      check.transaction[0] = 0x7e;
      std::memcpy(check.transaction.data() + 8, &n, sizeof n);
      {
        std::lock_guard lock(state_->mutex);
        // Stored before sending, so that a quick answer finds its id. The lock must be released
        // before send_raw, which waits for the peer's thread while divert there may want the same
        // mutex.
        state_->sent.push_back(check.transaction);
      }
      if (!state_->silent) quic_->send_raw(target, stun_wire::encode(check, state_->options.key));
      // The host's pace between checks, cut short when the peer goes.
      std::unique_lock lock(state_->mutex);
      if (state_->stop.wait_for(lock, interval, [&] { return state_->stopping; })) return;
    }
  });
}

std::vector<protocol::SocketAddress> PunchingPeer::answers_received() const {
  std::lock_guard lock(state_->mutex);
  return state_->answers;
}

}  // namespace tavren::testing
