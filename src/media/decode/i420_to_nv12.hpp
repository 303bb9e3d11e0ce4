#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/decode/plane_view.hpp"

namespace tavren::media {

// The picture's bytes in the Nv12 layout (odd sizes round the chroma halves up). Rows or
// samples that lie outside their plane are left zero rather than read.
std::vector<uint8_t> i420_to_nv12(PlaneView luma, PlaneView u, PlaneView v, uint32_t width,
                                  uint32_t height);

// The halves of that conversion, each appending its plane to `out` (the luma rows, then
// the interleaved chroma rows), for the converters that build their own buffer.
void append_luma(PlaneView luma, uint32_t width, uint32_t height, std::vector<uint8_t>& out);
void append_chroma(PlaneView u, PlaneView v, uint32_t width, uint32_t height,
                   std::vector<uint8_t>& out);

}  // namespace tavren::media
