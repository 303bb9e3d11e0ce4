/*
 * Turns the three I420 planes into one buffer: the luma rows without their padding, then rows of
 * alternating U and V. The two append functions add at the end of out, so luma must go first.
 * Reads are checked against the plane's length and what is missing becomes zero, so the output
 * size depends on width and height alone.
 */
#include "media/decode/i420_to_nv12.hpp"

#include "media/decode/pixel_format.hpp"

namespace tavren::media {

void append_luma(PlaneView luma, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  for (size_t y = 0; y < height; ++y) {
    const size_t from = y * luma.stride;
    // The last row needs no padding: with stride 8, width 6 and length 14, row 1 starts at 8 and
    // ends at 14, so it is copied.
    if (from + width > luma.length) {  // a row beyond the plane is zero
      out.insert(out.end(), width, 0);
      continue;
    }
    out.insert(out.end(), luma.data + from, luma.data + from + width);
  }
}

void append_chroma(PlaneView u, PlaneView v, uint32_t width, uint32_t height,
                   std::vector<uint8_t>& out) {
  // A 5x3 picture has 3x2 samples in each chroma plane, so 6 bytes a row here, one more than the
  // luma width.
  const size_t chroma_width = (size_t{width} + 1) / 2;
  const size_t chroma_height = (size_t{height} + 1) / 2;
  // One row is interleaved here, in cache, then appended: the picture's buffer is written
  // once, never cleared first.
  std::vector<uint8_t> row(2 * chroma_width);
  for (size_t j = 0; j < chroma_height; ++j) {
    const size_t u_row = j * u.stride;
    const size_t v_row = j * v.stride;
    if (u_row + chroma_width <= u.length && v_row + chroma_width <= v.length) {
      const uint8_t* us = u.data + u_row;
      const uint8_t* vs = v.data + v_row;
      for (size_t k = 0; k < chroma_width; ++k) {
        row[2 * k] = us[k];
        row[2 * k + 1] = vs[k];
      }
    } else {
      for (size_t k = 0; k < chroma_width; ++k) {  // a short plane: sample by sample
        // Unlike a short luma row, zeroed whole, a short chroma row keeps the samples its plane
        // does hold.
        row[2 * k] = u_row + k < u.length ? u.data[u_row + k] : 0;
        row[2 * k + 1] = v_row + k < v.length ? v.data[v_row + k] : 0;
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
}

std::vector<uint8_t> i420_to_nv12(PlaneView luma, PlaneView u, PlaneView v, uint32_t width,
                                  uint32_t height) {
  std::vector<uint8_t> out;
  out.reserve(picture_size(PixelFormat::Nv12, width, height));
  append_luma(luma, width, height, out);
  append_chroma(u, v, width, height, out);
  return out;
}

}  // namespace tavren::media
