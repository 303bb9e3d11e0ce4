/*
 * Probes the candidate pairs, then tries a handshake on the first one that answered. The probe
 * channel goes back to its slot between the two stages, so it is there for a retry whether or not
 * the handshake works. What each stage learns goes out through the slots and the queue in the
 * inputs, and a task that stops early leaves the later ones as they were.
 */
#include "session/direct_path/punch_task.hpp"

#include <algorithm>

#include "session/direct_path/punch_probe_loop.hpp"

namespace tavren::session {
namespace {

// The connection goes to the slot (a second handle) and, with a round trip, to the loop.
void hand_over(PunchTaskInputs& inputs, std::shared_ptr<quic::Connection> connection,
               std::optional<uint32_t> rtt_ms) {
  // A failed handshake arrives here as a null connection. Without a slot the loop is not told
  // either.
  if (!inputs.direct_connection || !connection) return;
  auto previous = inputs.direct_connection->replace(connection);
  if (!rtt_ms || !inputs.results) return;
  (void)inputs.results->send(PunchResult{std::move(connection), *rtt_ms});
}

}  // namespace

std::optional<protocol::PairOutcome> first_answered_outcome(
    const std::vector<protocol::PairOutcome>& outcomes) {
  const auto answered = std::find_if(outcomes.begin(), outcomes.end(),
                                     [](const auto& outcome) { return outcome.answered(); });
  if (answered == outcomes.end()) return std::nullopt;
  return *answered;
}

asio::awaitable<void> punch_task(PunchTaskInputs inputs) {
  std::vector<protocol::PairOutcome> outcomes;
  {
    // The inner scope ends the link before the channel it was built on is moved away.
    ProbeChannelPunchLink link(inputs.probes, inputs.timing.clock_speedup);
    auto probing =
        punch_probe_loop(link, inputs.pairs, probe_key(inputs.key), kPunchPeer, inputs.outcome);
    outcomes = co_await std::move(probing);
  }
  // Kept for a later retry; without a slot the channel goes with the task.
  if (inputs.probe_slot) restore_probe_channel(inputs.probe_slot, std::move(inputs.probes));

  const auto answered = first_answered_outcome(outcomes);
  if (!answered || !inputs.trial) co_return;
  auto shaking =
      punch_handshake(answered->pair.remote.addr, inputs.trial->endpoint, inputs.trial->config,
                      std::string(kPunchPeer), inputs.timing.handshake_limit);
  auto attempt = co_await std::move(shaking);
  // A probe time of 40 ms and a connection estimate of 25 ms give 25; if one is missing, the other
  // is used.
  const auto rtt_ms = min_optional(answered->rtt_ms, attempt.report.rtt_ms);
  if (inputs.handshake_report) {
    auto previous = inputs.handshake_report->replace(attempt.report);
  }
  hand_over(inputs, std::move(attempt.connection), rtt_ms);
}

}  // namespace tavren::session
