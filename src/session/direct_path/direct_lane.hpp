#pragma once

// The one request and answer of the direct path's lanes (the attach lane and the redial
// lane share both encodings).

#include <chrono>
#include <string>

#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "protocol/media/lanes.hpp"
#include "quic/stream.hpp"

namespace tavren::session {

// What one request on a lane brought back.
struct LaneAnswer {
  bool expired = false;  // nothing within the limit
  Result<protocol::AttachReply> reply = Error("no answer");
};

// Sends the session and token as one frame and reads the host's answer of at most 64
// bytes, waiting at most `limit` from the end of the write.
asio::awaitable<Result<LaneAnswer>> ask_on_lane(quic::Stream& lane, const std::string& session,
                                                const std::string& media_token,
                                                std::chrono::milliseconds limit);

}  // namespace tavren::session
