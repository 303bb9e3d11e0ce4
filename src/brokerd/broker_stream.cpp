/*
 * Encodes a request and writes it to the stream as one frame, or reads one frame and decodes its
 * payload as a reply; a failed step returns its error at once.
 */
#include "brokerd/broker_stream.hpp"

#include <string_view>

#include "protocol/control/control_frames.hpp"
#include "quic/stream_frames.hpp"

namespace tavren::brokerd {

asio::awaitable<Status> send_control_message(quic::Stream& stream,
                                             const protocol::ClientToBroker& message) {
  TAVREN_CO_ASSIGN_OR_RETURN(const auto frame, protocol::write_broker_request(message));
  co_return co_await stream.write_all(frame);
}

asio::awaitable<Result<protocol::BrokerToClient>> read_control_reply(quic::Stream& stream) {
  TAVREN_CO_ASSIGN_OR_RETURN(const auto payload, co_await quic::read_control_frame(stream));
  // Only a view into payload, which must live until the parse ends.
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  co_return protocol::parse_broker_reply(text);
}

}  // namespace tavren::brokerd
