/*
 * Tells which picture layout a wire byte names, how many bytes a whole picture takes, and whether
 * its pixel count is within the limit.
 */
#include "media/decode/pixel_format.hpp"

namespace tavren::media {

std::optional<PixelFormat> pixel_format_from_byte(uint8_t value) {
  if (value > static_cast<uint8_t>(PixelFormat::P010)) return std::nullopt;
  return static_cast<PixelFormat>(value);
}

uint64_t picture_size(PixelFormat format, uint64_t width, uint64_t height) {
  // A 5 × 3 picture has 3 × 2 samples in each chroma plane: 12 bytes beside 15 of luma, so 27 as
  // Nv12 and 54 as P010.
  const uint64_t chroma = 2 * ((width + 1) / 2) * ((height + 1) / 2);
  switch (format) {
    case PixelFormat::Bgra8:
      return width * height * 4;
    case PixelFormat::Nv12:
    case PixelFormat::I420:
      return width * height + chroma;
    case PixelFormat::P010:
      return 2 * (width * height + chroma);
  }
  return 0;
}

bool picture_size_acceptable(uint64_t width, uint64_t height) {
  // Each side is at most 32 bits, so the product cannot wrap.
  return width * height <= kMaxPicturePixels;
}

}  // namespace tavren::media
