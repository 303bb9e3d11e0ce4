#include "media/decode/i420_to_nv12.hpp"

#include <cstring>

#include "media/decode/pixel_format.hpp"

namespace tavren::media {

void copy_luma(PlaneView luma, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  for (size_t y = 0; y < height; ++y) {
    const size_t from = y * luma.stride;
    if (from + width > luma.length) continue;  // a row beyond the plane stays zero
    std::memcpy(out.data() + y * width, luma.data + from, width);
  }
}

void interleave_chroma(PlaneView u, PlaneView v, uint32_t width, uint32_t height,
                       std::vector<uint8_t>& out) {
  const size_t chroma_width = (size_t{width} + 1) / 2;
  const size_t chroma_height = (size_t{height} + 1) / 2;
  const size_t base = size_t{width} * height;
  for (size_t j = 0; j < chroma_height; ++j) {
    const size_t u_row = j * u.stride;
    const size_t v_row = j * v.stride;
    uint8_t* row = out.data() + base + j * 2 * chroma_width;
    if (u_row + chroma_width <= u.length && v_row + chroma_width <= v.length &&
        base + (j + 1) * 2 * chroma_width <= out.size()) {
      const uint8_t* us = u.data + u_row;
      const uint8_t* vs = v.data + v_row;
      for (size_t k = 0; k < chroma_width; ++k) {
        row[2 * k] = us[k];
        row[2 * k + 1] = vs[k];
      }
      continue;
    }
    for (size_t k = 0; k < chroma_width; ++k) {  // a short plane: sample by sample
      const size_t dest = base + j * 2 * chroma_width + 2 * k;
      if (u_row + k < u.length && v_row + k < v.length && dest + 1 < out.size()) {
        out[dest] = u.data[u_row + k];
        out[dest + 1] = v.data[v_row + k];
      }
    }
  }
}

std::vector<uint8_t> i420_to_nv12(PlaneView luma, PlaneView u, PlaneView v, uint32_t width,
                                  uint32_t height) {
  std::vector<uint8_t> out(picture_size(PixelFormat::Nv12, width, height), 0);
  copy_luma(luma, width, height, out);
  interleave_chroma(u, v, width, height, out);
  return out;
}

}  // namespace tavren::media
