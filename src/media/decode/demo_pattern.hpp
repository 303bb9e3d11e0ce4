#pragma once

#include <cstdint>
#include <vector>

#include "media/decode/decoded_frame.hpp"

namespace tavren::media {

// The demo window's moving picture: the pixel at column x of row y is blue (n + x),
// green (n + y) and red n, each modulo 256, fully opaque. Bgra8 bytes, row after row.
std::vector<uint8_t> demo_test_pattern(uint64_t n, uint32_t width, uint32_t height);

// The pattern for time t in milliseconds, stamped with t.
CpuFrame demo_frame(uint32_t width, uint32_t height, uint64_t t_ms);

}  // namespace tavren::media
