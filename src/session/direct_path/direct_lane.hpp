#pragma once

// The lanes the direct path speaks on: opening one, and its one request and answer (the
// attach lane and the redial lane share both encodings).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "protocol/media/lanes.hpp"
#include "quic/connection.hpp"

namespace tavren::session {

inline constexpr uint8_t kAttachLaneKind = 5;
inline constexpr uint8_t kRedialLaneKind = 6;

// A new stream with its priority, named to the host by its first byte.
asio::awaitable<Result<quic::Stream>> open_direct_lane(std::shared_ptr<quic::Connection> connection,
                                                       uint8_t kind, int32_t priority);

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
