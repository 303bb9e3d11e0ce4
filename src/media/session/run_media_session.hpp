#pragma once

// One media session with one media host over an open media path: the opening exchange,
// the loop that feeds the decode thread and carries the window's commands and input to
// the host, and the end that says goodbye and reports.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "media/session/session_counters.hpp"
#include "media/session/session_end.hpp"
#include "media/session/session_recipe.hpp"
#include "platform/error.hpp"
#include "protocol/media/media_host_messages.hpp"
#include "session/direct_path/direct_path_summary.hpp"
#include "session/media_path.hpp"

namespace tavren::media {

// Who the Join says this viewer is, as its grant names it.
struct JoinTicket {
  protocol::SessionId session;
  std::string media_token;
};

struct SessionReport {
  SessionEnd end = Lost{};
  std::vector<protocol::MonitorInfo> host_monitors;
  std::vector<protocol::Candidate> host_candidates;
  // Video packets per monitor, in order of first appearance.
  std::vector<std::pair<uint16_t, uint64_t>> monitor_packets;
  // The rungs of the latest video packets that passed the timestamp check, oldest first
  // (at most 256).
  std::vector<uint64_t> rungs;
  SessionCounters counters;
  // Round trips measured by echoes while media ran on the relay, oldest first (at most 32).
  std::vector<uint32_t> relay_rtt_ms;
  uint32_t echo_rtt_ms = 0;
  uint64_t stream_messages = 0;  // messages the first media stream delivered
  // The most the host-message channel held at once.
  size_t host_channel_peak_bytes = 0;
  session::DirectPathSummary direct;
};

// The session owns the path (the endpoint, the connection, the media stream, the datagram
// handle, the direct-path inputs and the relay's NAT check) and the recipe from the start.
// Safe from any executor: it runs on the strand of the path's endpoint, and its caller
// resumes on its own executor with the report. Fails before the loop
// starts; once the loop runs, every session ends with a report. Make the awaitable in a
// statement of its own and await it after: with g++ 12 a by-value argument inside a
// co_await expression may be destroyed twice.
asio::awaitable<Result<SessionReport>> run_media_session(session::MediaPath path, JoinTicket ticket,
                                                         SessionRecipe recipe);

}  // namespace tavren::media
