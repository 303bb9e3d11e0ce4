#pragma once

#include <cstdint>
#include <vector>

namespace tavren::media {

// A pointer image: straight-alpha RGBA, rows top to bottom with no padding, and the
// pointer's active pixel.
struct CursorImage {
  std::vector<uint8_t> rgba;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t hotspot_x = 0;
  uint16_t hotspot_y = 0;

  friend bool operator==(const CursorImage&, const CursorImage&) = default;
};

// The image rescaled so that its larger side is `target` pixels: bilinear on premultiplied
// alpha, so colour next to transparent pixels keeps its own hue. The hotspot is scaled and
// kept inside the image. A target of 0, or one equal to the larger side, gives a copy.
// The caller passes only images holding width × height × 4 bytes.
CursorImage scale_cursor_image(const CursorImage& image, uint32_t target);

}  // namespace tavren::media
