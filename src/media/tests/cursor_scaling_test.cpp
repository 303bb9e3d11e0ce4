#include "media/cursor_scaling.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tavren::media {
namespace {

using Rgba = std::array<uint8_t, 4>;

CursorImage image_of(uint16_t width, uint16_t height, const std::vector<Rgba>& pixels,
                     uint16_t hotspot_x = 0, uint16_t hotspot_y = 0) {
  CursorImage image{{}, width, height, hotspot_x, hotspot_y};
  for (const Rgba& p : pixels)
    image.rgba.insert(image.rgba.end(), p.begin(), p.end());
  return image;
}

CursorImage filled(uint16_t width, uint16_t height, Rgba colour, uint16_t hotspot_x = 0,
                   uint16_t hotspot_y = 0) {
  return image_of(width, height, std::vector<Rgba>(size_t{width} * height, colour), hotspot_x,
                  hotspot_y);
}

Rgba pixel(const CursorImage& image, uint32_t x, uint32_t y) {
  const size_t at = (size_t{y} * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

TEST(CursorScaling, UnchangedWhenTargetIsZeroOrTheLargerSide) {
  CursorImage image = filled(32, 32, {10, 20, 30, 200}, 5, 6);
  image.rgba[7] = 99;  // not uniform, so a resample would show
  EXPECT_EQ(scale_cursor_image(image, 32), image);
  EXPECT_EQ(scale_cursor_image(image, 0), image);
}

struct SizeCase {
  uint16_t width, height, hotspot_x, hotspot_y;
  uint32_t target;
  uint16_t new_width, new_height, new_hotspot_x, new_hotspot_y;
};

class CursorScalingSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CursorScalingSize, SizeAndHotspot) {
  const SizeCase& c = GetParam();
  const CursorImage scaled = scale_cursor_image(
      filled(c.width, c.height, {1, 2, 3, 255}, c.hotspot_x, c.hotspot_y), c.target);
  EXPECT_EQ(scaled.width, c.new_width);
  EXPECT_EQ(scaled.height, c.new_height);
  EXPECT_EQ(scaled.hotspot_x, c.new_hotspot_x);
  EXPECT_EQ(scaled.hotspot_y, c.new_hotspot_y);
  EXPECT_EQ(scaled.rgba.size(), size_t{c.new_width} * c.new_height * 4);
}

INSTANTIATE_TEST_SUITE_P(Table, CursorScalingSize,
                         ::testing::Values(
                             // Rounded to (32, 16), then clamped inside the 32 × 16 image.
                             SizeCase{64, 32, 63, 31, 32, 32, 16, 31, 15},
                             // 0.3 rounds to 0 and is raised to 1.
                             SizeCase{100, 3, 50, 2, 10, 10, 1, 5, 0},
                             // Upscaling doubles the hotspot.
                             SizeCase{16, 24, 4, 10, 48, 32, 48, 8, 20},
                             SizeCase{1, 1, 0, 0, 48, 48, 48, 0, 0}));

TEST(CursorScaling, SinglePixelFillsTheWholeImage) {
  const CursorImage scaled = scale_cursor_image(filled(1, 1, {200, 100, 50, 128}), 48);
  for (uint32_t y = 0; y < 48; ++y) {
    for (uint32_t x = 0; x < 48; ++x)
      ASSERT_EQ(pixel(scaled, x, y), (Rgba{200, 100, 50, 128}));
  }
}

TEST(CursorScaling, TransparentSourceGivesZeroPixels) {
  const CursorImage scaled = scale_cursor_image(filled(8, 8, {255, 255, 255, 0}), 20);
  EXPECT_THAT(scaled.rgba, ::testing::Each(0));
  // An alpha that interpolates to at most 1/255 drops its colour too.
  const CursorImage faint = scale_cursor_image(filled(2, 2, {255, 255, 255, 1}), 4);
  EXPECT_EQ(pixel(faint, 1, 1), (Rgba{0, 0, 0, 1}));
}

TEST(CursorScaling, ColourBesideTransparencyKeepsItsHue) {
  // Opaque red beside transparent green, scaled 2 × 1 → 4 × 2.
  const CursorImage scaled =
      scale_cursor_image(image_of(2, 1, {{255, 0, 0, 255}, {0, 255, 0, 0}}), 4);
  // Column 1 samples at x = 0.25: three quarters red alpha, colour still pure red.
  const Rgba mixed = pixel(scaled, 1, 0);
  EXPECT_EQ(mixed, (Rgba{255, 0, 0, 191}));
  // Column 2 at x = 0.75: one quarter alpha, still red.
  EXPECT_EQ(pixel(scaled, 2, 0), (Rgba{255, 0, 0, 64}));
}

TEST(CursorScaling, UpscaledEdgesRepeatTheOutermostPixel) {
  // Red then blue, both opaque, scaled to 4 × 2. The first output column samples at
  // x = −0.25: both taps must be the first column, not a 3:1 blend towards blue.
  const CursorImage scaled =
      scale_cursor_image(image_of(2, 1, {{255, 0, 0, 255}, {0, 0, 255, 255}}), 4);
  EXPECT_EQ(pixel(scaled, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(scaled, 1, 0), (Rgba{191, 0, 64, 255}));
  EXPECT_EQ(pixel(scaled, 2, 0), (Rgba{64, 0, 191, 255}));
  EXPECT_EQ(pixel(scaled, 3, 0), (Rgba{0, 0, 255, 255}));
  // Rows likewise: both output rows read the single source row.
  EXPECT_EQ(pixel(scaled, 0, 1), (Rgba{255, 0, 0, 255}));
}

TEST(CursorScaling, DownscaleAveragesPremultiplied) {
  // 4 × 4 → 2 × 2 samples exactly between four source pixels.
  std::vector<Rgba> pixels(16, Rgba{0, 0, 0, 0});
  pixels[0] = {255, 255, 255, 255};  // one opaque white of four in the top-left quad
  const CursorImage scaled = scale_cursor_image(image_of(4, 4, pixels), 2);
  EXPECT_EQ(pixel(scaled, 0, 0), (Rgba{255, 255, 255, 64}));
  EXPECT_EQ(pixel(scaled, 1, 1), (Rgba{0, 0, 0, 0}));
}

}  // namespace
}  // namespace tavren::media
