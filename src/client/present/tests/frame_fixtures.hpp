#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "client/present/tests/gl_test_display.hpp"
#include "media/decode/decoded_frame.hpp"

namespace tavren::client::testing {

struct Yuv {
  uint8_t y, u, v;
};

// A BGRA frame whose pixel (x, y) is colour(x, y), given as RGB.
template <typename Colour>
media::CpuFrame bgra_frame(uint32_t width, uint32_t height, Colour colour) {
  media::CpuFrame frame{{}, 0, width, height, media::PixelFormat::Bgra8};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Rgba rgb = colour(x, y);
      frame.data.insert(frame.data.end(), {rgb[2], rgb[1], rgb[0], 0});
    }
  }
  return frame;
}

inline media::CpuFrame solid_bgra(uint32_t width, uint32_t height, Rgba rgb) {
  return bgra_frame(width, height, [rgb](uint32_t, uint32_t) { return rgb; });
}

// A planar frame of one colour, chroma halves rounded up. P010 samples are the 8-bit
// value times 4 (10 bits) in the top bits of a little-endian u16.
inline media::CpuFrame solid_planar(media::PixelFormat format, uint32_t width, uint32_t height,
                                    Yuv colour) {
  media::CpuFrame frame{{}, 0, width, height, format};
  const uint32_t chroma_width = (width + 1) / 2, chroma_height = (height + 1) / 2;
  auto put = [&](uint8_t value) {
    if (format == media::PixelFormat::P010) {
      const uint16_t stored = uint16_t((value * 4) << 6);
      frame.data.push_back(uint8_t(stored & 0xFF));
      frame.data.push_back(uint8_t(stored >> 8));
    } else {
      frame.data.push_back(value);
    }
  };
  for (uint32_t i = 0; i < width * height; ++i)
    put(colour.y);
  for (uint32_t i = 0; i < chroma_width * chroma_height; ++i) {
    put(colour.u);
    put(colour.v);
  }
  return frame;
}

// The sample value a plane texture gives for an 8-bit value of the frames above.
inline double sample_of(media::PixelFormat format, uint8_t value) {
  if (format == media::PixelFormat::P010) return double((value * 4) << 6) / 65535.0;
  return double(value) / 255.0;
}

// BT.709 limited range, as the planar fit shader computes it, as 8-bit output.
inline std::array<int, 3> bt709_expected(media::PixelFormat format, Yuv colour) {
  const double c = (sample_of(format, colour.y) - 0.0625) * 1.164383;
  const double d = sample_of(format, colour.u) - 0.5;
  const double e = sample_of(format, colour.v) - 0.5;
  const double rgb[3] = {c + 1.792741 * e, c - 0.213249 * d - 0.532909 * e, c + 2.112402 * d};
  std::array<int, 3> out{};
  for (int i = 0; i < 3; ++i)
    out[i] = int(std::lround(std::clamp(rgb[i], 0.0, 1.0) * 255.0));
  return out;
}

inline double srgb_encode(double linear) {
  return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

}  // namespace tavren::client::testing
