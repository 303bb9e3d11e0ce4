#pragma once

// The punch a media session starts once: the probe loop, then, when a pair answered and
// the grant has a pin, the handshake over the punched path. A won connection goes to the
// session loop with its round trip.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/unbounded_queue.hpp"
#include "session/direct_path/direct_path_state.hpp"
#include "session/direct_path/punch_handshake.hpp"

namespace tavren::session {

struct PunchResult {
  std::shared_ptr<quic::Connection> connection;
  uint32_t rtt_ms = 0;  // the smaller of the probe's and the connection's estimate
};
using PunchResultQueue = UnboundedQueue<PunchResult>;

// How fast the punch's clock runs and how long a handshake may take; tests on loopback
// shorten both.
struct PunchTiming {
  unsigned clock_speedup = 1;
  std::chrono::milliseconds handshake_limit = kPunchHandshakeLimit;
};

struct PunchTaskInputs {
  std::vector<protocol::CandidatePair> pairs;
  std::string key;  // the media token
  std::optional<DirectTrial> trial;
  quic::ProbeChannel probes;
  ProbeChannelSlot probe_slot;
  std::optional<PunchResultQueue::Sender> results;
  OutcomeSlot outcome;
  HandshakeReportSlot handshake_report;
  DirectConnectionSlot direct_connection;
  PunchTiming timing;
};

inline constexpr std::string_view kPunchPeer = "host";

// The first answered outcome in list order.
std::optional<protocol::PairOutcome> first_answered_outcome(
    const std::vector<protocol::PairOutcome>& outcomes);

asio::awaitable<void> punch_task(PunchTaskInputs inputs);

}  // namespace tavren::session
