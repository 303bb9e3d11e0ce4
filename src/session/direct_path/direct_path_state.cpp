/*
 * Builds the state with which a session looks for a direct path, and gives guarded access to the
 * slots it shares. A grant is first turned into a trial, new_direct_path_state creates the outcome
 * slot, and arm_direct_path adds the two slots that a handshake needs. The policy step can then
 * replace all of it with an empty state. Slots may therefore be null, and the functions that take
 * one accept that.
 */
#include "session/direct_path/direct_path_state.hpp"

#include <algorithm>

#include "env/log.hpp"
#include "quic/client_configs.hpp"

namespace tavren::session {
namespace {

constexpr std::string_view kMediaAlpn = "vesk-media/1";

}  // namespace

std::optional<DirectTrial> p2p_trial_config(const protocol::SessionGrant& grant,
                                            quic::SharedEndpoint endpoint) {
  const auto* native = std::get_if<protocol::NativeHandoff>(&grant.handoff.value);
  // Without a native handoff or a pin there is nothing to check the host's certificate against, so
  // there is no trial.
  if (native == nullptr || !native->host_cert_sha256) return std::nullopt;
  auto transport = quic::direct_transport_settings(std::chrono::milliseconds(kDirectKeepAlive));
  auto config =
      quic::pinned_client_config(kMediaAlpn, *native->host_cert_sha256, std::move(transport));
  if (!config.ok()) {
    TAVREN_LOG_WARN(log::kSessionConnectTarget, "p2p: no direct handshake trial",
                    {{"error", config.error().full()}});
    return std::nullopt;
  }
  return DirectTrial{std::move(endpoint), std::move(config).value()};
}

DirectPathState new_direct_path_state(std::vector<protocol::Candidate> candidates,
                                      std::optional<quic::ProbeChannel> probes) {
  DirectPathState state;
  state.candidates = std::move(candidates);
  state.probes = std::move(probes);
  state.outcome = new_slot<std::vector<protocol::PairOutcome>>();
  return state;
}

DirectPathState arm_direct_path(DirectPathState state, std::optional<DirectTrial> trial) {
  if (trial) {
    state.handshake_report = new_slot<std::optional<HandshakeReport>>();
    state.direct_connection = new_slot<std::shared_ptr<quic::Connection>>();
  } else {
    // Cleared even if the state was armed before, so that both slots exist exactly when a trial
    // does.
    state.handshake_report = nullptr;
    state.direct_connection = nullptr;
  }
  state.trial = std::move(trial);
  return state;
}

DirectPathState apply_direct_path_policy(DirectPathState state, bool allowed) {
  if (allowed) return state;
  TAVREN_LOG_INFO(log::kMediaPunchTarget,
                  "direct path: off for this session by the tenant's policy; nothing is offered "
                  "or probed");
  { DirectPathState released = std::move(state); }
  return DirectPathState{};
}

std::vector<protocol::PairOutcome> take_punch_outcome(
    const std::vector<protocol::CandidatePair>& pairs, const OutcomeSlot& slot) {
  if (slot) {
    auto published = slot->copy();
    // An empty list is what the slot starts with, so it counts as not yet published.
    if (!published.empty()) return published;
  }
  std::vector<protocol::PairOutcome> unanswered;
  unanswered.reserve(pairs.size());
  for (const auto& pair : pairs) {
    protocol::PairOutcome outcome;
    outcome.pair = pair;
    unanswered.push_back(outcome);
  }
  return unanswered;
}

std::optional<quic::ProbeChannel> take_probe_channel(const ProbeChannelSlot& slot) {
  if (!slot) return std::nullopt;
  return slot->take();
}

void restore_probe_channel(const ProbeChannelSlot& slot, quic::ProbeChannel channel) {
  if (!slot) return;
  // A channel still in the slot is destroyed at the end of this function, after replace has
  // returned.
  auto previous = slot->replace(std::move(channel));
}

void close_direct_connection(const DirectConnectionSlot& slot) {
  if (!slot) return;
  if (auto connection = slot->take()) connection->close(0, "session ended");
}

std::optional<uint32_t> min_optional(std::optional<uint32_t> a, std::optional<uint32_t> b) {
  if (a && b) return std::min(*a, *b);
  // 40 and none give 40; none and none give none.
  return a ? a : b;
}

}  // namespace tavren::session
