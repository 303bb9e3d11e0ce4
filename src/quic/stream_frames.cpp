/*
 * Frames payloads on a stream. A read takes the fixed-size header first, has the protocol layer
 * turn it into a length or an error, and only then asks the stream for that many bytes, so a
 * refused length costs no payload read. A failure at any step returns at once, with the bytes read
 * so far already consumed.
 */
#include "quic/stream_frames.hpp"

#include <algorithm>

#include "protocol/frame.hpp"

namespace tavren::quic {
namespace {

asio::awaitable<Result<protocol::FrameHeader>> read_header(Stream& stream) {
  // Yields exactly kFrameHeaderSize bytes or an error, so the copy below never sees a short
  // header.
  TAVREN_CO_ASSIGN_OR_RETURN(auto bytes, co_await stream.read_exact(protocol::kFrameHeaderSize));
  protocol::FrameHeader header;
  std::copy(bytes.begin(), bytes.end(), header.begin());
  co_return header;
}

}  // namespace

asio::awaitable<Status> write_control_frame(Stream& stream, std::string_view payload) {
  TAVREN_CO_ASSIGN_OR_RETURN(const auto frame, protocol::build_control_frame(payload));
  co_return co_await stream.write_all(frame);
}

asio::awaitable<Result<std::vector<uint8_t>>> read_control_frame(Stream& stream) {
  TAVREN_CO_ASSIGN_OR_RETURN(const auto header, co_await read_header(stream));
  TAVREN_CO_ASSIGN_OR_RETURN(const auto length, protocol::read_control_frame_length(header));
  co_return co_await stream.read_exact(length);
}

asio::awaitable<Status> write_binary_frame(Stream& stream, std::span<const uint8_t> encoded) {
  TAVREN_CO_ASSIGN_OR_RETURN(const auto header, protocol::binary_frame_header(encoded.size()));
  // Two writes make one frame, so no other task may write to this stream between them.
  TAVREN_CO_RETURN_IF_ERROR(co_await stream.write_all(header));
  co_return co_await stream.write_all(encoded);
}

asio::awaitable<Result<std::vector<uint8_t>>> read_media_frame(Stream& stream, uint32_t bound) {
  TAVREN_CO_ASSIGN_OR_RETURN(const auto header, co_await read_header(stream));
  TAVREN_CO_ASSIGN_OR_RETURN(const auto length, protocol::read_media_frame_length(header, bound));
  co_return co_await stream.read_exact(length);
}

}  // namespace tavren::quic
