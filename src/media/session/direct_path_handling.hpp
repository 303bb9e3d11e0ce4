#pragma once

// The session's part in the direct path: starting it once the host accepted, and carrying
// out the moves of media onto a won connection and back to the relay that it decides.

#include <vector>

#include <asio/awaitable.hpp>

#include "media/direct_path_names.hpp"
#include "protocol/stun/candidate.hpp"

namespace tavren::media {

struct MediaSessionState;

// After the host accepted: pairs both ends' candidates and starts the punch when the path
// has a probe channel and a pair; prepares the retry bookkeeping and the result channels.
void open_direct_path(MediaSessionState& session,
                      const std::vector<protocol::Candidate>& host_candidates);

// Handles the direct path's first ready result, moving media when the host took it onto a
// direct connection. False when none was ready.
asio::awaitable<bool> poll_direct_path(MediaSessionState& session);

// On every tick: the direct connection's liveness (falling back to the relay when it went
// quiet or closed), or a redial when one is due.
asio::awaitable<void> check_direct_path(MediaSessionState& session);

// The end: the direct connection's totals when media ended on it.
void log_direct_totals(const MediaSessionState& session);

}  // namespace tavren::media
