/*
 * Joins the protocol's encoders and decoders to a stream. A message is encoded whole before its
 * first byte is written, and an incoming frame is read whole before it is decoded, so encoding,
 * stream and decoding failures reach the caller through the same result type.
 */
#include "quic/stream_messages.hpp"

#include <string_view>

#include "protocol/control/control_frames.hpp"
#include "quic/stream_frames.hpp"

namespace tavren::quic {

asio::awaitable<Status> send_control_message(Stream& stream,
                                             const protocol::ClientToBroker& message) {
  TAVREN_CO_ASSIGN_OR_RETURN(const auto frame, protocol::write_broker_request(message));
  // Goes straight to the stream: write_control_frame would put a second header in front.
  co_return co_await stream.write_all(frame);
}

asio::awaitable<Result<protocol::BrokerToClient>> read_control_reply(Stream& stream) {
  TAVREN_CO_ASSIGN_OR_RETURN(const auto payload, co_await read_control_frame(stream));
  // Borrows the payload's bytes, so the payload has to outlive the parse.
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  co_return protocol::parse_broker_reply(text);
}

asio::awaitable<Status> send_framed_message(Stream& stream,
                                            const protocol::ClientToMediaHost& message) {
  const auto encoded = protocol::client_message_to_bytes(message);
  co_return co_await write_binary_frame(stream, encoded);
}

asio::awaitable<Result<protocol::MediaHostToClient>> read_host_message(Stream& stream,
                                                                       uint32_t bound) {
  TAVREN_CO_ASSIGN_OR_RETURN(auto payload, co_await read_media_frame(stream, bound));
  co_return protocol::decode_host_message(std::move(payload));
}

}  // namespace tavren::quic
