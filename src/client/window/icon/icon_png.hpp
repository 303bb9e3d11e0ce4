#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace tavren::client {

// The viewer's icon as it is stored in the program: a 256 × 256 RGBA PNG.
std::span<const uint8_t> bundled_icon_png();

struct IconPixels {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The pixels of an 8-bit RGBA PNG. Any other layout fails with "expected 8-bit RGBA, got
// {colour type}/{bit depth}"; a file the decoder refuses fails with the decoder's own text.
Result<IconPixels> decode_icon_png(std::span<const uint8_t> png);

}  // namespace tavren::client
