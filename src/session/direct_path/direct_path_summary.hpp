#pragma once

// What a session's report says of its direct path: times are milliseconds since the
// session's direct-path bookkeeping began.

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/stun/probe_schedule.hpp"
#include "session/direct_path/direct_path_state.hpp"

namespace tavren::session {

struct DirectPathSummary {
  std::optional<uint64_t> first_direct_ms;
  std::optional<uint64_t> last_direct_ms;  // the latest move
  uint64_t direct_time_ms = 0;             // including a period still running at the end
  uint32_t moves = 0;
  uint32_t fallbacks = 0;
  // The punch's outcomes when the session opened, and as they stood at its end.
  std::vector<protocol::PairOutcome> opening_outcomes;
  std::vector<protocol::PairOutcome> outcomes;
  std::optional<HandshakeReport> handshake;
};

}  // namespace tavren::session
