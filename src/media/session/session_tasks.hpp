#pragma once

// The tasks that feed the host-message channel: a stream reader per media stream and a
// datagram receive task per datagram-carrying connection.

#include <memory>

#include <asio/cancellation_signal.hpp>

#include "media/session/media_marks.hpp"
#include "platform/cross_thread_signal.hpp"
#include "quic/connection.hpp"
#include "quic/stream.hpp"

namespace tavren::media {

struct MediaSessionState;

// Reads `stream` into the session's channel, counting in `count`; `done` is notified when
// the reader ends.
void spawn_stream_reader(MediaSessionState& session, quic::Stream stream,
                         std::shared_ptr<StreamMessageCount> count,
                         std::shared_ptr<platform::CrossThreadSignal> done);

// Datagrams of `connection` into the session's channel; gives the signal that aborts it.
std::shared_ptr<asio::cancellation_signal> spawn_datagram_receiver(
    MediaSessionState& session, std::shared_ptr<quic::Connection> connection);

}  // namespace tavren::media
