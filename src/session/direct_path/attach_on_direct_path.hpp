#pragma once

// Asks the host to carry this session's media on a direct connection: a lane of kind 5
// whose accepted stream becomes the media stream there.

#include <chrono>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "platform/unbounded_queue.hpp"
#include "session/direct_path/redial_direct_path.hpp"

namespace tavren::session {

inline constexpr std::chrono::milliseconds kAttachAnswerLimit{3000};

struct AttachOutcome {
  std::shared_ptr<quic::Connection> connection;
  Result<quic::Stream> lane = Error("no attach");  // the accepted lane, or why not
};
using AttachOutcomeQueue = UnboundedQueue<AttachOutcome>;

// Ends with one outcome on the queue (dropped, lane and all, once the session is gone).
asio::awaitable<void> attach_on_direct_path(std::string session, std::string media_token,
                                            std::shared_ptr<quic::Connection> connection,
                                            AttachOutcomeQueue::Sender outcomes,
                                            std::chrono::milliseconds limit = kAttachAnswerLimit);

// Detached tasks on `executor` whose single results arrive on their queues.
void spawn_lane_attach(const asio::any_io_executor& executor,
                       std::shared_ptr<quic::Connection> connection, std::string session,
                       std::string media_token, AttachOutcomeQueue::Sender outcomes);
void spawn_direct_redial(const asio::any_io_executor& executor, RedialInputs inputs);

}  // namespace tavren::session
