#pragma once

// Media host messages on a media stream or lane, each one binary frame.

#include <cstdint>

#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "protocol/media/media_host_messages.hpp"
#include "quic/stream.hpp"

namespace tavren::session {

asio::awaitable<Status> send_framed_message(quic::Stream& stream,
                                            const protocol::ClientToMediaHost& message);
// The next host message, its frame at most `bound` bytes; bytes after it are ignored.
asio::awaitable<Result<protocol::MediaHostToClient>> read_host_message(quic::Stream& stream,
                                                                       uint32_t bound);

}  // namespace tavren::session
