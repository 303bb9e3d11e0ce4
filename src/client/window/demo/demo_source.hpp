#pragma once

#include <cstdint>
#include <optional>

#include "media/decode/decoded_frame.hpp"
#include "media/decode/rle_codec.hpp"

namespace tavren::client {

// The demo's moving picture, sent through the RLE encoder and decoder as a host's would be.
struct DemoSource {
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t counter = 0;  // the picture's phase and its time stamp in milliseconds
  media::RleEncoderParams encoder;
};

// The encoder a host would use: RLE at the last rung of the default ladder.
DemoSource make_demo_source(uint32_t width, uint32_t height);

// The next picture, 16 steps on from the last; nothing when it did not survive the codec.
std::optional<media::DecodedFrame> next_demo_frame(DemoSource& source);

}  // namespace tavren::client
