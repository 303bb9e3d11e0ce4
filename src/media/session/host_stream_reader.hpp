#pragma once

// Turns the host's framed messages on one media stream into host-message channel items.

#include <memory>

#include <asio/awaitable.hpp>

#include "media/session/host_message_channel.hpp"
#include "media/session/media_marks.hpp"
#include "quic/stream.hpp"

namespace tavren::media {

// Reads until the stream ends or fails, a frame does not decode, or the loop is gone.
// Waits whenever the channel is full, so the host is slowed by flow control.
asio::awaitable<void> read_host_messages(quic::Stream stream, HostMessageChannel::Sender sender,
                                         std::shared_ptr<StreamPtsMark> mark,
                                         std::shared_ptr<StreamMessageCount> count);

}  // namespace tavren::media
