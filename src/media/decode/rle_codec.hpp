#pragma once

#include <cstdint>
#include <optional>

#include "media/decode/decoded_frame.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

// Run-length pictures: a PixelFormat byte, then (count, value) pairs whose expansion is
// the whole picture in that format's layout (planar ones with their chroma plane).

// The picture, or none: empty data, a format above 2, an even length, or an expansion
// that is not exactly the picture's size. Decoding stops as soon as the output would
// pass that size, which is computed in 64 bits.
std::optional<CpuFrame> rle_decode(const protocol::EncodedPacket& packet);

struct RleEncoderParams {
  uint64_t rung = 0;
  protocol::VideoCodec codec = protocol::VideoCodec::Rle;
};

// Runs are cut at 255 bytes. The packet is a keyframe of monitor 0 with zero timings.
protocol::EncodedPacket rle_encode(const RleEncoderParams& params, const CpuFrame& frame);

}  // namespace tavren::media
