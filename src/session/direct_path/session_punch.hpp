#pragma once

// The punch as a media session starts it once the host accepted: the pairs of both ends'
// candidates, and the punch task when there is a probe channel and a pair.

#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "session/direct_path/punch_task.hpp"

namespace tavren::session {

// What the session keeps of its direct path: for the loop's punch branch, for retries and
// for its end.
struct SessionPunch {
  std::vector<protocol::CandidatePair> pairs;
  std::optional<DirectTrial> trial;
  ProbeChannelSlot probe_slot;  // none when no punch ran
  // Closes when the punch task ends (at once when none started).
  PunchResultQueue::Receiver results;
  OutcomeSlot outcome;
  HandshakeReportSlot handshake_report;
  DirectConnectionSlot direct_connection;
  std::optional<std::chrono::milliseconds> first_redial_delay;
  bool punching = false;
};

SessionPunch start_session_punch(const asio::any_io_executor& executor, DirectPathState state,
                                 const std::vector<protocol::Candidate>& host_candidates,
                                 const std::string& media_token, PunchTiming timing = {});

}  // namespace tavren::session
