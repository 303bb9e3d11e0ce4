/*
 * Turns media host messages into single binary frames and back: sending encodes and writes one
 * frame, reading takes one bounded frame and decodes it, and a failed read is returned before any
 * decoding.
 */
#include "session/host_messages.hpp"

#include <utility>

#include "quic/stream_frames.hpp"

namespace tavren::session {

asio::awaitable<Status> send_framed_message(quic::Stream& stream,
                                            const protocol::ClientToMediaHost& message) {
  // Kept in the coroutine's frame, so the bytes last while the write is suspended.
  const auto encoded = protocol::client_message_to_bytes(message);
  co_return co_await quic::write_binary_frame(stream, encoded);
}

asio::awaitable<Result<protocol::MediaHostToClient>> read_host_message(quic::Stream& stream,
                                                                       uint32_t bound) {
  TAVREN_CO_ASSIGN_OR_RETURN(auto payload, co_await quic::read_media_frame(stream, bound));
  co_return protocol::decode_host_message(std::move(payload));
}

}  // namespace tavren::session
