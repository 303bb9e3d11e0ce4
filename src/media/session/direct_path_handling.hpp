#pragma once

// The session loop's part in the direct path: the punch it starts once the host accepted,
// the move of media onto a won connection and back to the relay when that goes quiet, and
// the redials after a fall-back.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include "media/direct_path_names.hpp"
#include "media/session/direct_path_summary.hpp"
#include "media/session/media_marks.hpp"
#include "protocol/stun/candidate.hpp"
#include "quic/connection.hpp"
#include "quic/stream.hpp"

namespace tavren::media {

struct MediaSessionState;

// What the loop holds of the direct path; lives in the session's state.
struct DirectPathLoop {
  std::optional<SessionPunch> punch;  // from the opening on
  bool punch_open = false;            // the punch task may still report
  std::vector<protocol::PairOutcome> opening_outcomes;
  DirectPathRetryState retry;
  std::chrono::steady_clock::time_point origin;  // of the retry state's times
  std::optional<AttachOutcomeQueue::Sender> attach_sender;
  std::optional<AttachOutcomeQueue::Receiver> attach_outcomes;
  std::optional<RedialResultQueue::Sender> redial_sender;
  std::optional<RedialResultQueue::Receiver> redial_results;
  bool attach_in_flight = false;
  bool redial_in_flight = false;
  // While media runs on it.
  std::shared_ptr<quic::Connection> direct;
  // Sending sides media left behind, oldest first; kept open until the end.
  std::deque<quic::Stream> retired;
  // Readers and datagram tasks started on direct connections.
  std::vector<std::shared_ptr<asio::cancellation_signal>> extra_tasks;
  std::shared_ptr<StreamMessageCount> direct_stream_messages =
      std::make_shared<StreamMessageCount>(0);
  uint64_t stream_messages_at_move = 0;  // of the first media stream, at the latest move
};

// After the host accepted: pairs both ends' candidates and starts the punch when the path
// has a probe channel and a pair; prepares the retry bookkeeping and the result channels.
void open_direct_path(MediaSessionState& session,
                      const std::vector<protocol::Candidate>& host_candidates);

// Milliseconds since the retry bookkeeping began, on the session's clock.
uint64_t direct_path_now_ms(const MediaSessionState& session);

// The punch result, the attach outcome and the redial result, in that order: handles the
// first that is ready. False when none was.
asio::awaitable<bool> poll_direct_path(MediaSessionState& session);

// On every tick: the direct connection's liveness (falling back to the relay when it went
// quiet or closed), or a redial when one is due.
asio::awaitable<void> check_direct_path(MediaSessionState& session);

// An echo's round trip; it counts towards the relay's typical one only while media runs
// there.
void note_echo_round_trip(MediaSessionState& session, uint32_t rtt_ms);

// The end: the direct connection's totals when media ended on it, and the summary.
void log_direct_totals(const MediaSessionState& session);
DirectPathSummary direct_path_summary(const MediaSessionState& session);
// Stops the tasks started on direct connections, drops the retired sending sides and
// closes the direct connection (code 0), whether or not media ever moved there.
void close_direct_path(MediaSessionState& session);

// At session end, or after a fall-back: INFO with the connection's QUIC totals.
void log_connection_totals(std::string_view side,
                           const std::shared_ptr<quic::Connection>& connection);

}  // namespace tavren::media
