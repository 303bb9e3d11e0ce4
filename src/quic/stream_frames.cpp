#include "quic/stream_frames.hpp"

#include <algorithm>

#include "protocol/frame.hpp"

namespace tavren::quic {
namespace {

asio::awaitable<Result<protocol::FrameHeader>> read_header(Stream& stream) {
  auto bytes = co_await stream.read_exact(protocol::kFrameHeaderSize);
  if (!bytes) co_return std::move(bytes).error();
  protocol::FrameHeader header;
  std::copy(bytes->begin(), bytes->end(), header.begin());
  co_return header;
}

}  // namespace

asio::awaitable<Status> write_control_frame(Stream& stream, std::string_view payload) {
  auto frame = protocol::build_control_frame(payload);
  if (!frame) co_return std::move(frame).error();
  co_return co_await stream.write_all(*frame);
}

asio::awaitable<Result<std::vector<uint8_t>>> read_control_frame(Stream& stream) {
  auto header = co_await read_header(stream);
  if (!header) co_return std::move(header).error();
  auto length = protocol::read_control_frame_length(*header);
  if (!length) co_return std::move(length).error();
  co_return co_await stream.read_exact(*length);
}

asio::awaitable<Status> write_binary_frame(Stream& stream, std::span<const uint8_t> encoded) {
  auto header = protocol::binary_frame_header(encoded.size());
  if (!header) co_return std::move(header).error();
  if (auto status = co_await stream.write_all(*header); !status) co_return status;
  co_return co_await stream.write_all(encoded);
}

asio::awaitable<Result<std::vector<uint8_t>>> read_media_frame(Stream& stream, uint32_t bound) {
  auto header = co_await read_header(stream);
  if (!header) co_return std::move(header).error();
  auto length = protocol::read_media_frame_length(*header, bound);
  if (!length) co_return std::move(length).error();
  co_return co_await stream.read_exact(*length);
}

}  // namespace tavren::quic
