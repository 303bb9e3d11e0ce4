#pragma once

// Lanes: extra bidirectional streams on a media connection, each named by the kind byte it
// starts with and sent ahead of or behind the media stream by its priority.

#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "quic/connection.hpp"

namespace tavren::session {

enum class LaneKind : uint8_t {
  Clipboard = 1,
  Input = 2,
  Attach = 5,
  DirectPathRetry = 6,
  TypeClipboard = 7,
};

// Send priorities around the media stream's 0: a larger one goes first.
inline constexpr int32_t kClipboardLanePriority = -1;
inline constexpr int32_t kInputLanePriority = 10;
inline constexpr int32_t kAttachLanePriority = 0;
inline constexpr int32_t kDirectPathRetryLanePriority = 0;
inline constexpr int32_t kTypeClipboardLanePriority = 10;

// A new stream with its priority set and its kind byte written, nothing before it. Fails
// with the connection's error when no stream can be opened, or with the write's error.
// Runs on the connection's executor.
asio::awaitable<Result<quic::Stream>> open_lane(std::shared_ptr<quic::Connection> connection,
                                                LaneKind kind, int32_t priority);

}  // namespace tavren::session
