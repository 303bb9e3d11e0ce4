#pragma once

// What a session needs to look for a direct path to its host besides the relay: this
// side's candidates, the relay socket's probe channel, the trial that a handshake over a
// punched path would use, and the slots through which the punch, the session loop and a
// later retry meet.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/locked_slot.hpp"
#include "protocol/control/session_grant.hpp"
#include "protocol/stun/candidate.hpp"
#include "protocol/stun/probe_schedule.hpp"
#include "quic/client_config.hpp"
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "quic/probe_socket.hpp"

namespace tavren::session {

using platform::LockedSlot;
using platform::new_slot;
using platform::SharedSlot;

// What a handshake over a punched path needs: the relay join's endpoint (so the handshake
// leaves through the socket whose NAT mappings the probes opened) and the host's pin.
struct DirectTrial {
  quic::SharedEndpoint endpoint;
  quic::SharedClientConfig config;
};

// How one handshake over a punched path went.
struct HandshakeReport {
  std::optional<std::string> error;  // none: completed
  std::optional<uint32_t> handshake_ms;
  std::optional<uint32_t> rtt_ms;
  protocol::SocketAddress addr;  // the connection's peer, or the address tried
  bool connected = false;
};

using OutcomeSlot = SharedSlot<std::vector<protocol::PairOutcome>>;
using HandshakeReportSlot = SharedSlot<std::optional<HandshakeReport>>;
using DirectConnectionSlot = SharedSlot<std::shared_ptr<quic::Connection>>;
using ProbeChannelSlot = SharedSlot<std::optional<quic::ProbeChannel>>;

// Handed from connect to the media session, one per attempt. Empty on the direct route and
// when the tenant does not allow a direct path: no candidates, nothing else.
struct DirectPathState {
  std::vector<protocol::Candidate> candidates;
  std::optional<quic::ProbeChannel> probes;  // the punch takes it over
  OutcomeSlot outcome;
  std::optional<DirectTrial> trial;
  HandshakeReportSlot handshake_report;    // exactly when there is a trial
  DirectConnectionSlot direct_connection;  // exactly when there is a trial
  // None: the session's default first redial delay.
  std::optional<std::chrono::milliseconds> first_redial_delay;
};

inline constexpr std::chrono::seconds kDirectKeepAlive{1};

// Only a native grant with a host pin has one. A pinned configuration that cannot be built
// is logged and gives none: punching still runs, no handshake follows it.
std::optional<DirectTrial> p2p_trial_config(const protocol::SessionGrant& grant,
                                            quic::SharedEndpoint endpoint);

DirectPathState new_direct_path_state(std::vector<protocol::Candidate> candidates,
                                      std::optional<quic::ProbeChannel> probes);

// With a trial the state gets fresh report and connection slots; without one, none.
DirectPathState arm_direct_path(DirectPathState state, std::optional<DirectTrial> trial);

// Not allowed: the state is released and the empty one comes back.
DirectPathState apply_direct_path_policy(DirectPathState state, bool allowed);

// The published outcomes, or one unanswered outcome per pair when there are none yet.
std::vector<protocol::PairOutcome> take_punch_outcome(
    const std::vector<protocol::CandidatePair>& pairs, const OutcomeSlot& slot);

std::optional<quic::ProbeChannel> take_probe_channel(const ProbeChannelSlot& slot);
void restore_probe_channel(const ProbeChannelSlot& slot, quic::ProbeChannel channel);

// At the session's end, whether or not media ever moved there: code 0, "session ended".
void close_direct_connection(const DirectConnectionSlot& slot);

std::optional<uint32_t> min_optional(std::optional<uint32_t> a, std::optional<uint32_t> b);

}  // namespace tavren::session
