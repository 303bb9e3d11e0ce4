#pragma once

// The punch as a media session starts it once the host accepted: the pairs of both ends'
// candidates, and the punch task when there is a probe channel and a pair.

#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "session/direct_path/punch_task.hpp"

namespace tavren::media {

// What the session keeps of its direct path: for the loop's punch branch, for retries and
// for its end.
struct SessionPunch {
  std::vector<protocol::CandidatePair> pairs;
  std::optional<session::DirectTrial> trial;
  session::ProbeChannelSlot probe_slot;  // none when no punch ran
  // Closes when the punch task ends (at once when none started).
  PunchResultQueue::Receiver results;
  session::OutcomeSlot outcome;
  session::HandshakeReportSlot handshake_report;
  session::DirectConnectionSlot direct_connection;
  std::optional<std::chrono::milliseconds> first_redial_delay;
  bool punching = false;
};

SessionPunch start_session_punch(const asio::any_io_executor& executor,
                                 session::DirectPathState state,
                                 const std::vector<protocol::Candidate>& host_candidates,
                                 const std::string& media_token, PunchTiming timing = {});

}  // namespace tavren::media
