/*
 * Builds and checks the four-byte length header that goes before each message. A control message
 * is framed whole in one buffer, while a binary one gets only its header here. On the reading side
 * the length is decoded and held against a bound before it is returned, so a caller can refuse a
 * frame by its header alone.
 */
#include "protocol/frame.hpp"

#include <cstring>

#include <fmt/format.h>

#include "protocol/overloaded.hpp"

namespace tavren::protocol {

std::string FrameError::message() const {
  return std::visit(Overloaded{
                        [](const TooLarge& e) {
                          return fmt::format("frame length {} exceeds MAX_FRAME_LEN", e.length);
                        },
                        [](const Json& e) {
                          if (e.line == 0) return "json error: " + e.message;
                          return fmt::format("json error: {} at line {} column {}", e.message,
                                             e.line, e.column);
                        },
                    },
                    error);
}

// Each cast keeps the low eight bits: 258 becomes {0, 0, 1, 2}.
FrameHeader frame_header(uint32_t length) {
  return {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
          static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
}

// The bytes are widened before the shift, since a plain uint8_t would be promoted to a signed int.
// {0, 0, 1, 2} gives 256 + 2 = 258.
uint32_t frame_length(const FrameHeader& header) {
  return static_cast<uint32_t>(header[0]) << 24 | static_cast<uint32_t>(header[1]) << 16 |
         static_cast<uint32_t>(header[2]) << 8 | header[3];
}

Result<std::vector<uint8_t>> build_control_frame(std::string_view payload) {
  // Comes before the cast to 32 bits below, which therefore loses nothing. 1,048,576 bytes pass,
  // one more is refused.
  if (payload.size() > MAX_FRAME_LEN) {
    return FrameError{FrameError::TooLarge{payload.size()}}.to_error();
  }
  std::vector<uint8_t> frame(kFrameHeaderSize + payload.size());
  const FrameHeader header = frame_header(static_cast<uint32_t>(payload.size()));
  std::memcpy(frame.data(), header.data(), header.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!payload.empty())
    std::memcpy(frame.data() + kFrameHeaderSize, payload.data(), payload.size());
  return frame;
}

Result<FrameHeader> binary_frame_header(uint64_t length) {
  if (length > UINT32_MAX) {
    return Error(fmt::format("message of {} bytes is too long for a frame", length));
  }
  return frame_header(static_cast<uint32_t>(length));
}

Result<uint32_t> read_control_frame_length(const FrameHeader& header) {
  const uint32_t n = frame_length(header);
  if (n > MAX_FRAME_LEN) return Error(fmt::format("frame too large: {} bytes", n));
  return n;
}

// The bound is inclusive and comes from the caller, as binary frames have different limits.
Result<uint32_t> read_media_frame_length(const FrameHeader& header, uint32_t bound) {
  const uint32_t n = frame_length(header);
  if (n > bound) return Error(fmt::format("media frame too large: {} bytes (max {})", n, bound));
  return n;
}

}  // namespace tavren::protocol
