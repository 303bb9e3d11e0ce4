#pragma once

// Frames on QUIC streams: a four-byte big-endian length, then one encoded message.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.hpp"

namespace tavren::protocol {

// The largest control payload (JSON text), inclusive.
inline constexpr uint32_t MAX_FRAME_LEN = 1'048'576;
// Reader bounds for binary frames.
inline constexpr uint32_t kMediaStreamFrameBound = 64u << 20;
inline constexpr uint32_t kTypeTextReplyFrameBound = 4096;
inline constexpr uint32_t kAttachReplyFrameBound = 64;

inline constexpr size_t kFrameHeaderSize = 4;
using FrameHeader = std::array<uint8_t, kFrameHeaderSize>;

// The JSON writer's error as a frame error carries it.
struct JsonWriteError {
  std::string message;
  uint64_t line = 0;
  uint64_t column = 0;

  friend bool operator==(const JsonWriteError&, const JsonWriteError&) = default;
};

// Why a control frame could not be built.
struct FrameError {
  struct TooLarge {
    uint64_t length = 0;
    friend bool operator==(const TooLarge&, const TooLarge&) = default;
  };
  using Json = JsonWriteError;

  std::variant<TooLarge, Json> error;

  // "frame length {} exceeds MAX_FRAME_LEN" or "json error: {}".
  std::string message() const;
  Error to_error() const { return Error::with(*this, message()); }

  friend bool operator==(const FrameError&, const FrameError&) = default;
};

FrameHeader frame_header(uint32_t length);
uint32_t frame_length(const FrameHeader& header);

// The whole frame of a control payload, refused with FrameError TooLarge above
// MAX_FRAME_LEN.
Result<std::vector<uint8_t>> build_control_frame(std::string_view payload);
// The header for a binary message of `length` bytes; refused when the length does not fit
// the 32-bit field.
Result<FrameHeader> binary_frame_header(uint64_t length);

// The announced payload length, or "frame too large: {} bytes" above MAX_FRAME_LEN.
Result<uint32_t> read_control_frame_length(const FrameHeader& header);
// The announced payload length, or "media frame too large: {} bytes (max {})" above `bound`.
Result<uint32_t> read_media_frame_length(const FrameHeader& header, uint32_t bound);

}  // namespace tavren::protocol
