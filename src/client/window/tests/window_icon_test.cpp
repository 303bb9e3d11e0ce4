/*
 * Follows an icon from PNG bytes to a window attribute. A helper encodes small images in chosen
 * layouts with libpng, and the tests hand those, the bundled file and broken bytes to the decoder
 * and the icon makers. The last test shares one log capture, so the good icon must leave it empty
 * before a bad one is tried.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <vector>

#include "client/window/icon/icon_png.hpp"
#include "client/window/icon/window_icon.hpp"
#include "env/log.hpp"
#include "support/result_matchers.hpp"

namespace tavren::client {
namespace {

using tavren::testing::HasError;
using tavren::testing::IsOk;

// A small PNG of the given layout, written by the platform's encoder.
std::vector<uint8_t> png_of(uint32_t format, uint32_t width = 4, uint32_t height = 2) {
  png_image image;
  // libpng's simplified API expects a zeroed struct with the version filled in before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  // Bytes, not pixels: 4 by 2 in 8-bit RGBA gives 32, in 16-bit linear RGBA 64.
  const size_t pixels = size_t{width} * height * PNG_IMAGE_PIXEL_SIZE(format);
  const std::vector<uint8_t> samples(pixels, 0x80);
  png_alloc_size_t size = 0;
  // With no buffer this call only reports the size needed; the second one writes.
  png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  EXPECT_NE(png_image_write_to_memory(&image, out.data(), &size, 0, samples.data(), 0, nullptr), 0);
  out.resize(size);
  png_image_free(&image);
  return out;
}

TEST(WindowIconTest, TheBundledIconIs256SquareRgba) {
  const auto pixels = decode_icon_png(bundled_icon_png());
  ASSERT_THAT(pixels, IsOk());
  EXPECT_EQ(pixels->width, 256u);
  EXPECT_EQ(pixels->height, 256u);
  ASSERT_EQ(pixels->rgba.size(), size_t{256} * 256 * 4);
  // Transparent corners around an opaque tile.
  EXPECT_EQ(pixels->rgba[3], 0u);
  // Alpha of the pixel at row 128, column 128: byte 32896 * 4 + 3 = 131587.
  EXPECT_EQ(pixels->rgba[(size_t{128} * 256 + 128) * 4 + 3], 255u);
}

TEST(WindowIconTest, OtherLayoutsAndBrokenFilesAreRefusedWithTheirOwnTexts) {
  struct Case {
    std::vector<uint8_t> png;
    std::string error;
  };
  std::vector<uint8_t> truncated = png_of(PNG_FORMAT_RGBA);
  // Twenty bytes keep the 8-byte signature but cut the header chunk short, so the file passes as a
  // PNG and then runs out.
  truncated.resize(20);
  const std::vector<Case> cases{
      {png_of(PNG_FORMAT_RGB), "expected 8-bit RGBA, got RGB/8"},
      {png_of(PNG_FORMAT_GRAY), "expected 8-bit RGBA, got GRAY/8"},
      {png_of(PNG_FORMAT_GA), "expected 8-bit RGBA, got GRAY_ALPHA/8"},
      {png_of(PNG_FORMAT_LINEAR_RGB_ALPHA), "expected 8-bit RGBA, got RGB_ALPHA/16"},
      {{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}, "Not a PNG file"},
      {truncated, "read beyond end of data"},
  };
  for (const Case& c : cases)
    EXPECT_THAT(decode_icon_png(c.png), HasError(c.error)) << c.error;
  EXPECT_THAT(decode_icon_png(png_of(PNG_FORMAT_RGBA)), IsOk());
}

TEST(WindowIconTest, TheIconIsMadeOnceAndAFailureIsWarnedAboutOnce) {
  log::Capture capture;
  const auto icon = window_icon();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->width(), 256u);
  EXPECT_EQ(window_icon(), icon) << "every window shares the one icon";
  EXPECT_EQ(with_app_icon(WindowAttributes{"t", 1, 1, nullptr}).icon, icon);
  EXPECT_TRUE(capture.events().empty());

  EXPECT_EQ(make_app_icon(png_of(PNG_FORMAT_RGB)), nullptr);
  const auto warnings = capture.with_message("the bundled icon did not decode");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].field("error"), "expected 8-bit RGBA, got RGB/8");
  // 2 by 2 RGBA needs 16 bytes, so 12 are refused.
  EXPECT_EQ(make_window_icon(std::vector<uint8_t>(12), 2, 2).ok(), false);
}

}  // namespace
}  // namespace tavren::client
