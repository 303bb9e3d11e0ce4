/*
 * Computes a gradient that shifts as its number grows; demo_frame uses the time as that number, so
 * the picture repeats every 256 ms.
 */
#include "media/decode/demo_pattern.hpp"

namespace tavren::media {

std::vector<uint8_t> demo_test_pattern(uint64_t n, uint32_t width, uint32_t height) {
  std::vector<uint8_t> out(size_t{width} * height * 4);
  uint8_t* pixel = out.data();
  for (uint64_t y = 0; y < height; ++y) {
    for (uint64_t x = 0; x < width; ++x) {
      // The cast keeps the low byte: n 250 and x 10 give 260, stored as 4.
      pixel[0] = static_cast<uint8_t>(n + x);
      pixel[1] = static_cast<uint8_t>(n + y);
      pixel[2] = static_cast<uint8_t>(n);
      pixel[3] = 255;
      pixel += 4;
    }
  }
  return out;
}

CpuFrame demo_frame(uint32_t width, uint32_t height, uint64_t t_ms) {
  return CpuFrame{demo_test_pattern(t_ms, width, height), t_ms, width, height, PixelFormat::Bgra8};
}

}  // namespace tavren::media
