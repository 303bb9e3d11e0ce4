/*
 * Resizes pointer images by sampling backwards: for each output pixel it finds the matching source
 * position, blends the four texels around it and writes one RGBA pixel. Colours are weighted by
 * alpha during the blend and divided by it afterwards. One scale factor, taken from the larger
 * side, serves both axes and the hotspot.
 */
#include "media/cursor_scaling.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tavren::media {
namespace {

// At or below this alpha a pixel keeps zero colour, which also keeps the division by alpha away
// from zero.
constexpr float kAlphaFloor = 1.0f / 255.0f;
constexpr uint32_t kLargestSide = 65535;

// One source pixel's channels, straight alpha as 0..1; zero outside the input.
struct Texel {
  float r = 0, g = 0, b = 0, a = 0;
};

Texel texel_at(const CursorImage& image, uint32_t column, uint32_t row) {
  const size_t offset = (size_t{row} * image.width + column) * 4;
  // A buffer shorter than its dimensions claim reads as transparent pixels rather than past its
  // end.
  if (offset + 4 > image.rgba.size()) return {};
  const uint8_t* p = image.rgba.data() + offset;
  return {float(p[0]), float(p[1]), float(p[2]), float(p[3]) / 255.0f};
}

float lerp(float from, float to, float t) {
  return from + (to - from) * t;
}

float bilinear(float top_left, float top_right, float bottom_left, float bottom_right, float tx,
               float ty) {
  const float top = lerp(top_left, top_right, tx);
  const float bottom = lerp(bottom_left, bottom_right, tx);
  return lerp(top, bottom, ty);
}

uint8_t to_byte(float value) {
  return static_cast<uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
}

// The two source indices around a position and the weight between them. Each index is
// clamped on its own and the weight comes from the unclamped floor, so at either edge the
// outermost column is read twice rather than blended with its neighbour.
struct Taps {
  uint32_t lower = 0, upper = 0;
  float weight = 0;
};

Taps taps_for(float position, uint32_t extent) {
  const float floored = std::floor(position);
  const float last = float(extent - 1);
  return {static_cast<uint32_t>(std::clamp(floored, 0.0f, last)),
          static_cast<uint32_t>(std::clamp(floored + 1.0f, 0.0f, last)),
          std::clamp(position - floored, 0.0f, 1.0f)};
}

// At least 1, so a thin image does not vanish: a 64×1 image at scale 0.25 rounds to height 0 and
// gets 1. The upper bound keeps the cast in range.
uint16_t scaled_extent(uint16_t extent, float scale) {
  const float rounded = std::round(float(extent) * scale);
  return static_cast<uint16_t>(std::clamp(rounded, 1.0f, float(kLargestSide)));
}

// `extent` is the scaled side. Rounding can land just outside it: hotspot 31 in a 32-pixel side at
// scale 0.5 gives 16, which is cut to 15.
uint16_t scaled_hotspot(uint16_t hotspot, float scale, uint16_t extent) {
  const float rounded = std::max(0.0f, std::round(float(hotspot) * scale));
  return static_cast<uint16_t>(std::min(rounded, float(extent - 1)));
}

void write_pixel(const CursorImage& source, float scale, uint32_t column, uint32_t row,
                 uint8_t* out) {
  // The half-pixel shifts line up pixel centres, not corners. Going from 2 to 4 columns, output
  // column 1 maps to 1.5 / 2 - 0.5 = 0.25: source columns 0 and 1, with weight 0.25 on the second.
  const Taps xs = taps_for((float(column) + 0.5f) / scale - 0.5f, source.width);
  const Taps ys = taps_for((float(row) + 0.5f) / scale - 0.5f, source.height);
  const Texel t00 = texel_at(source, xs.lower, ys.lower);
  const Texel t01 = texel_at(source, xs.upper, ys.lower);
  const Texel t10 = texel_at(source, xs.lower, ys.upper);
  const Texel t11 = texel_at(source, xs.upper, ys.upper);
  const float alpha = bilinear(t00.a, t01.a, t10.a, t11.a, xs.weight, ys.weight);
  if (alpha > kAlphaFloor) {
    auto channel = [&](float Texel::*c) {
      // Halfway between opaque red and a transparent pixel, the weighted red is 127.5 and alpha
      // 0.5, so the division restores 255 instead of a darkened edge.
      const float premultiplied = bilinear(t00.*c * t00.a, t01.*c * t01.a, t10.*c * t10.a,
                                           t11.*c * t11.a, xs.weight, ys.weight);
      return to_byte(premultiplied / alpha);
    };
    out[0] = channel(&Texel::r);
    out[1] = channel(&Texel::g);
    out[2] = channel(&Texel::b);
  }
  out[3] = to_byte(alpha * 255.0f);
}

}  // namespace

CursorImage scale_cursor_image(const CursorImage& image, uint32_t target) {
  const uint32_t big = std::max(image.width, image.height);
  // Testing `big` here also guards the division below against an empty image.
  if (target == big || target == 0 || big == 0) return image;
  const float scale = float(target) / float(big);

  CursorImage scaled;
  scaled.width = scaled_extent(image.width, scale);
  scaled.height = scaled_extent(image.height, scale);
  // The zero fill matters: write_pixel leaves the colour bytes alone for nearly transparent
  // pixels.
  scaled.rgba.assign(size_t{scaled.width} * scaled.height * 4, 0);
  for (uint32_t row = 0; row < scaled.height; ++row) {
    for (uint32_t column = 0; column < scaled.width; ++column) {
      write_pixel(image, scale, column, row,
                  scaled.rgba.data() + (size_t{row} * scaled.width + column) * 4);
    }
  }
  scaled.hotspot_x = scaled_hotspot(image.hotspot_x, scale, scaled.width);
  scaled.hotspot_y = scaled_hotspot(image.hotspot_y, scale, scaled.height);
  return scaled;
}

}  // namespace tavren::media
