#pragma once

// Turns the host's framed messages on one media stream into host-message channel items.

#include <memory>

#include <asio/awaitable.hpp>

#include "media/decode/frame_arrivals.hpp"
#include "media/session/host_message_channel.hpp"
#include "media/session/media_marks.hpp"
#include "platform/clock.hpp"
#include "quic/stream.hpp"

namespace tavren::media {

// What the reader notes of the messages it hands on.
struct ReaderMarks {
  std::shared_ptr<StreamPtsMark> pts;
  std::shared_ptr<StreamMessageCount> count;  // none: not counted
  std::shared_ptr<FrameArrivals> arrivals;    // none: video reads not noted
  platform::MonotonicNow now = platform::monotonic_now;
};

// Reads until the stream ends or fails, a frame does not decode, or the loop is gone.
// Waits whenever the channel is full, so the host is slowed by flow control.
asio::awaitable<void> read_host_messages(quic::Stream stream, HostMessageChannel::Sender sender,
                                         ReaderMarks marks);

}  // namespace tavren::media
