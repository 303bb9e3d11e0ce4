/*
 * Pairs both ends' candidates and, given a probe channel and at least one pair, spawns the punch
 * task on the executor. The returned value and the task share the same slots, and a queue carries
 * a won connection from the task to the session. Nothing else links them, as the task runs
 * detached.
 */
#include "session/direct_path/session_punch.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "session/direct_path/candidate_pairs.hpp"

namespace tavren::session {

SessionPunch start_session_punch(const asio::any_io_executor& executor, DirectPathState state,
                                 const std::vector<protocol::Candidate>& host_candidates,
                                 const std::string& media_token, PunchTiming timing) {
  auto [sender, receiver] = PunchResultQueue::make();
  SessionPunch punch{.pairs = pair_candidates(state.candidates, host_candidates, kPunchPeer),
                     .trial = state.trial,
                     .probe_slot = nullptr,
                     .results = std::move(receiver),
                     .outcome = state.outcome,
                     .handshake_report = state.handshake_report,
                     .direct_connection = state.direct_connection,
                     .first_redial_delay = state.first_redial_delay,
                     .punching = false};
  // Returning here destroys the local sender, which is what closes the queue at once.
  if (!state.probes || punch.pairs.empty()) return punch;  // the probe channel goes with `state`

  punch.probe_slot = new_slot<std::optional<quic::ProbeChannel>>();
  PunchTaskInputs inputs;
  inputs.pairs = punch.pairs;
  inputs.key = media_token;
  inputs.trial = state.trial;
  inputs.probes = std::move(*state.probes);
  // The slot stays empty while the task runs and is filled when its probing ends, so a redial
  // before then finds no channel.
  inputs.probe_slot = punch.probe_slot;
  inputs.results = std::move(sender);  // the session keeps no sending end
  inputs.outcome = state.outcome;
  inputs.handshake_report = state.handshake_report;
  inputs.direct_connection = state.direct_connection;
  inputs.timing = timing;
  asio::co_spawn(executor, punch_task(std::move(inputs)), asio::detached);
  punch.punching = true;
  return punch;
}

}  // namespace tavren::session
