#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavren::media {

// One plane of a picture as a decoder left it.
struct PlaneView {
  const uint8_t* data = nullptr;
  size_t length = 0;  // bytes readable from data
  size_t stride = 0;
};

// The picture's bytes in the Nv12 layout (odd sizes round the chroma halves up). Rows or
// samples that lie outside their plane are left zero rather than read.
std::vector<uint8_t> i420_to_nv12(PlaneView luma, PlaneView u, PlaneView v, uint32_t width,
                                  uint32_t height);

// The same with the chroma planes interleaved from the start of `out`'s chroma part; `out`
// holds the whole Nv12 picture. Shared by the converters that fill their own buffer.
void interleave_chroma(PlaneView u, PlaneView v, uint32_t width, uint32_t height,
                       std::vector<uint8_t>& out);
void copy_luma(PlaneView luma, uint32_t width, uint32_t height, std::vector<uint8_t>& out);

}  // namespace tavren::media
