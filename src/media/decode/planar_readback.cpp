/*
 * Copies decoder output, whose rows may be padded, into tight frames that own their bytes. Each
 * output buffer starts zeroed at the size picture_size gives, so a source row that fails its
 * bounds check is skipped and stays zero. Semi-planar input is copied row by row, while planar
 * input has its U and V samples interleaved on the way.
 */
#include "media/decode/planar_readback.hpp"

#include <algorithm>
#include <cstring>

#include "media/decode/pixel_format.hpp"

namespace tavren::media {

namespace {

size_t bytes_per_sample(PixelFormat format) {
  switch (format) {
    case PixelFormat::Bgra8:
      return 4;
    case PixelFormat::Nv12:
    case PixelFormat::I420:
      return 1;
    case PixelFormat::P010:
      return 2;
  }
  return 1;
}

// Copies `length` bytes of row `from` of the source to `to`, or leaves it zero when the
// source ends before the row does.
void copy_row(std::span<const uint8_t> source, size_t from, size_t length, uint8_t* to) {
  // Subtracting after the first test avoids a sum of offset and length that could wrap.
  if (from > source.size() || source.size() - from < length) return;
  std::memcpy(to, source.data() + from, length);
}

uint16_t sample_at(PlaneView plane, size_t offset) {
  // The low byte comes first in the plane, whatever the byte order of the machine.
  return static_cast<uint16_t>(plane.data[offset] | (plane.data[offset + 1] << 8));
}

void put_p010(uint8_t* to, uint16_t sample) {
  // The largest ten-bit sample, 1023, becomes 0xFFC0 and is stored as C0 FF.
  const auto word = static_cast<uint16_t>(sample << 6);
  to[0] = static_cast<uint8_t>(word & 0xFF);
  to[1] = static_cast<uint8_t>(word >> 8);
}

}  // namespace

CpuFrame pack_planar_readback(std::span<const uint8_t> source, uint32_t coded_width,
                              uint32_t coded_height, uint32_t out_width, uint32_t out_height,
                              size_t pitch, uint64_t pts_ms, PixelFormat format) {
  const size_t b = bytes_per_sample(format);
  const uint32_t w = std::min(coded_width, out_width);
  const uint32_t h = std::min(coded_height, out_height);
  const size_t row = b * w;
  const size_t chroma_row = b * 2 * ((size_t{w} + 1) / 2);
  const size_t chroma_rows = (size_t{h} + 1) / 2;
  // A pitch shorter than a coded row, zero included, is taken to mean unpadded rows.
  const size_t stride = std::max(b * coded_width, pitch);
  std::vector<uint8_t> data(picture_size(format, w, h), 0);
  for (size_t y = 0; y < h; ++y)
    copy_row(source, y * stride, row, data.data() + y * row);
  // The chroma plane follows the full coded height of luma rows, not the rows copied.
  const size_t chroma_base = size_t{h} * row;
  for (size_t y = 0; y < chroma_rows; ++y) {
    // With 1088 coded rows and 1080 output rows, chroma is read from source row 1088 but written
    // after row 1080.
    copy_row(source, (coded_height + y) * stride, chroma_row,
             data.data() + chroma_base + y * chroma_row);
  }
  return CpuFrame{std::move(data), pts_ms, w, h, format};
}

CpuFrame pack_yuv420_nv12(PlaneView luma, PlaneView u, PlaneView v, uint32_t width, uint32_t height,
                          uint64_t pts_ms) {
  return CpuFrame{i420_to_nv12(luma, u, v, width, height), pts_ms, width, height,
                  PixelFormat::Nv12};
}

CpuFrame pack_yuv420p10_p010(PlaneView luma, PlaneView u, PlaneView v, uint32_t width,
                             uint32_t height, uint64_t pts_ms) {
  std::vector<uint8_t> data(picture_size(PixelFormat::P010, width, height), 0);
  for (size_t y = 0; y < height; ++y) {
    const size_t from = y * luma.stride;
    if (from + 2 * size_t{width} > luma.length) continue;
    uint8_t* to = data.data() + y * 2 * width;
    for (size_t x = 0; x < width; ++x)
      put_p010(to + 2 * x, sample_at(luma, from + 2 * x));
  }
  const size_t chroma_width = (size_t{width} + 1) / 2;
  const size_t chroma_height = (size_t{height} + 1) / 2;
  const size_t base = 2 * size_t{width} * height;
  for (size_t y = 0; y < chroma_height; ++y) {
    const size_t u_row = y * u.stride;
    const size_t v_row = y * v.stride;
    // If either plane lacks the row, both are skipped, so U is not written without its V.
    if (u_row + 2 * chroma_width > u.length || v_row + 2 * chroma_width > v.length) continue;
    // Each U and V pair takes four bytes, so a chroma row of a 5-pixel-wide picture is 12 bytes.
    uint8_t* to = data.data() + base + y * 4 * chroma_width;
    for (size_t x = 0; x < chroma_width; ++x) {
      put_p010(to + 4 * x, sample_at(u, u_row + 2 * x));
      put_p010(to + 4 * x + 2, sample_at(v, v_row + 2 * x));
    }
  }
  return CpuFrame{std::move(data), pts_ms, width, height, PixelFormat::P010};
}

bool zero_copy_enabled(const std::optional<std::string>& setting) {
  // An unset variable leaves zero-copy on, and so does a different spelling such as "False".
  return !setting || (*setting != "0" && *setting != "no" && *setting != "false");
}

}  // namespace tavren::media
