/*
 * Runs one host stream as a coroutine: read a frame, decode it, note it in the shared marks, then
 * wait until the channel takes it. Since the next read starts only after that wait, a full channel
 * stops the reading. Running out of memory is reported through the sender instead of leaving as an
 * exception.
 */
#include "media/session/host_stream_reader.hpp"

#include <new>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "protocol/frame.hpp"
#include "quic/stream_frames.hpp"

namespace tavren::media {
namespace {

void log_read_end(const Error& error) {
  TAVREN_LOG_INFO(log::kMediaPipelineTarget, "host stream read ended: " + error.full());
}

// Reads until the stream, a frame or the channel ends it.
asio::awaitable<void> read_until_ended(quic::Stream& stream, HostMessageChannel::Sender& sender,
                                       const ReaderMarks& marks) {
  for (;;) {
    auto frame = co_await quic::read_media_frame(stream, protocol::kMediaStreamFrameBound);
    if (!frame.ok()) {
      log_read_end(frame.error());
      co_return;
    }
    // Taken before the decoder is given the frame by move; the channel charges the message by this
    // size.
    const size_t bytes = frame->size();
    auto message = protocol::decode_host_message(std::move(*frame));
    if (!message.ok()) {
      log_read_end(message.error());
      co_return;
    }
    if (marks.count) marks.count->fetch_add(1, std::memory_order_relaxed);
    if (const auto* video = std::get_if<protocol::MediaHostToClient::Packet>(&message->message)) {
      // Raised before the message is queued, so the mark can run ahead of what the loop has
      // handled. Unlike the other two marks, this one must be set.
      marks.pts->raise_to(video->packet.pts_ms);
      if (marks.arrivals) {
        marks.arrivals->note_read(video->packet.monitor_id, video->packet.pts_ms, marks.now());
      }
    }
    auto queued = sender.send(std::move(*message), bytes);  // a named awaitable, not a temporary
    if (!co_await std::move(queued)) co_return;
  }
}

}  // namespace

asio::awaitable<void> read_host_messages(quic::Stream stream, HostMessageChannel::Sender sender,
                                         ReaderMarks marks) {
  try {
    // The inner coroutine holds references to the stream, sender and marks, which live in this
    // coroutine's frame until it finishes.
    auto reading = read_until_ended(stream, sender, marks);
    co_await std::move(reading);
  } catch (const std::bad_alloc&) {
    log_read_end(Error("out of memory"));
    sender.out_of_memory();
  }
}

}  // namespace tavren::media
