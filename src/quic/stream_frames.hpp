#pragma once

// Framed messages on QUIC streams: a four-byte big-endian length, then the payload.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "quic/connection.hpp"

namespace tavren::quic {

// One control payload (JSON text) as one frame; a payload above MAX_FRAME_LEN is refused
// before anything is written.
asio::awaitable<Status> write_control_frame(Stream& stream, std::string_view payload);

// One control frame's payload; a length above MAX_FRAME_LEN is refused from the header.
asio::awaitable<Result<std::vector<uint8_t>>> read_control_frame(Stream& stream);

// One binary message: its header, then its bytes.
asio::awaitable<Status> write_binary_frame(Stream& stream, std::span<const uint8_t> encoded);

// One binary frame's payload; a length above `bound` is refused from the header.
asio::awaitable<Result<std::vector<uint8_t>>> read_media_frame(Stream& stream, uint32_t bound);

}  // namespace tavren::quic
