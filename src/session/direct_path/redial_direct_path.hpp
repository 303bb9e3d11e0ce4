#pragma once

// One retry of the direct path while the session runs on the relay: the host is asked on
// a lane of the relay connection to punch again, then the probe loop runs once more on
// the probe channel the first punch left behind, and a handshake follows an answer.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "session/direct_path/punch_task.hpp"

namespace tavren::session {

struct RedialResult {
  std::shared_ptr<quic::Connection> connection;  // present only when one was won
  uint32_t rtt_ms = 0;
};
using RedialResultQueue = UnboundedQueue<RedialResult>;

inline constexpr std::chrono::milliseconds kRedialAnswerLimit{3000};

struct RedialInputs {
  std::string session;
  std::string media_token;  // also the probes' integrity key
  std::vector<protocol::CandidatePair> pairs;
  std::optional<DirectTrial> trial;
  ProbeChannelSlot probe_slot;
  std::shared_ptr<quic::Connection> connection;  // the session's current (relay) connection
  std::optional<RedialResultQueue::Sender> results;
  PunchTiming timing;
  std::chrono::milliseconds answer_limit = kRedialAnswerLimit;
};

// Ends with exactly one result on the queue.
asio::awaitable<void> redial_direct_path(RedialInputs inputs);

}  // namespace tavren::session
