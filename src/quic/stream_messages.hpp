#pragma once

// Whole messages on QUIC streams: broker control as JSON frames, media host messages as
// binary frames.

#include <cstdint>

#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "protocol/control/broker_messages.hpp"
#include "protocol/media/media_host_messages.hpp"
#include "quic/connection.hpp"

namespace tavren::quic {

asio::awaitable<Status> send_control_message(Stream& stream,
                                             const protocol::ClientToBroker& message);
// The broker's reply in the next frame; an empty payload does not decode.
asio::awaitable<Result<protocol::BrokerToClient>> read_control_reply(Stream& stream);

asio::awaitable<Status> send_framed_message(Stream& stream,
                                            const protocol::ClientToMediaHost& message);
// The next host message, its frame at most `bound` bytes; bytes after it are ignored.
asio::awaitable<Result<protocol::MediaHostToClient>> read_host_message(Stream& stream,
                                                                       uint32_t bound);

}  // namespace tavren::quic
