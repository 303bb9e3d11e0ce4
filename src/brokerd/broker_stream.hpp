#pragma once

// Broker control messages on the broker's stream, each one JSON frame.

#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "protocol/control/broker_messages.hpp"
#include "quic/stream.hpp"

namespace tavren::brokerd {

asio::awaitable<Status> send_control_message(quic::Stream& stream,
                                             const protocol::ClientToBroker& message);
// The broker's reply in the next frame; an empty payload does not decode.
asio::awaitable<Result<protocol::BrokerToClient>> read_control_reply(quic::Stream& stream);

}  // namespace tavren::brokerd
