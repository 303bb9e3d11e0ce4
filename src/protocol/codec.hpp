#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavren::protocol {

// A video codec; the numbers are those used on the wire.
enum class VideoCodec : uint8_t {
  Av1 = 0,
  Hevc = 1,
  H264 = 2,
  Mjpeg = 3,
  Rle = 4,
  Qoi = 5,
  Vp8 = 6
};
inline constexpr uint32_t kVideoCodecCount = static_cast<uint32_t>(VideoCodec::Vp8) + 1;

// Whether a side handles a codec in hardware or in software.
enum class CodecTier : uint8_t { Hardware = 0, Software = 1 };
inline constexpr uint32_t kCodecTierCount = static_cast<uint32_t>(CodecTier::Software) + 1;

// A codec a side can handle, and how.
struct CodecSupport {
  VideoCodec codec = VideoCodec::Av1;
  CodecTier tier = CodecTier::Hardware;

  friend bool operator==(const CodecSupport&, const CodecSupport&) = default;
};

// "Av1", "Hevc", "H264", "Mjpeg", "Rle", "Qoi", "Vp8".
std::string_view name(VideoCodec codec);
// "Hardware", "Software".
std::string_view name(CodecTier tier);

void append_diagnostic(std::string& out, VideoCodec codec);
void append_diagnostic(std::string& out, CodecTier tier);
// "CodecSupport { codec: H264, tier: Hardware }".
void append_diagnostic(std::string& out, const CodecSupport& support);

}  // namespace tavren::protocol
