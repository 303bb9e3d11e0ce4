#include "client/present/overlay_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavren::client {
namespace {

using Rgba = std::array<uint8_t, 4>;
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kPanel{0, 0, 0, 192};

Rgba at(const OverlayBitmap& bitmap, uint32_t x, uint32_t y) {
  const size_t i = (size_t{y} * bitmap.width + x) * 4;
  return {bitmap.pixels[i], bitmap.pixels[i + 1], bitmap.pixels[i + 2], bitmap.pixels[i + 3]};
}

size_t white_pixels(const OverlayBitmap& bitmap) {
  size_t count = 0;
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    for (uint32_t x = 0; x < bitmap.width; ++x)
      count += at(bitmap, x, y) == kWhite;
  }
  return count;
}

TEST(OverlayGlyph, FontTableAndBlanks) {
  EXPECT_EQ(overlay_glyph(U'0'),
            (std::array<uint8_t, 7>{0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}));
  EXPECT_EQ(overlay_glyph(U'|'), (std::array<uint8_t, 7>{4, 4, 4, 4, 4, 4, 4}));
  EXPECT_EQ(overlay_glyph(U'-'), (std::array<uint8_t, 7>{0, 0, 0, 0x1F, 0, 0, 0}));
  for (const char32_t blank : {U' ', U';', U'@', U'[', U'a', U'{', U'}', U'é', U'\0'}) {
    EXPECT_EQ(overlay_glyph(blank), (std::array<uint8_t, 7>{})) << uint32_t(blank);
  }
}

TEST(OverlayText, NothingWithoutLines) {
  EXPECT_FALSE(render_overlay_text({}).has_value());
}

TEST(OverlayText, PanelSizeAndCells) {
  const auto bitmap = render_overlay_text({"KEYBOARD SHORTCUTS"});
  ASSERT_TRUE(bitmap.has_value());
  EXPECT_EQ(bitmap->width, 228u);
  EXPECT_EQ(bitmap->height, 28u);
  EXPECT_EQ(at(*bitmap, 0, 0), kPanel);
  // "K": row 0 is 0x11, so its first and fifth columns, doubled, from the 6-pixel margin.
  EXPECT_EQ(at(*bitmap, 6, 6), kWhite);
  EXPECT_EQ(at(*bitmap, 7, 7), kWhite);
  EXPECT_EQ(at(*bitmap, 8, 6), kPanel);
  EXPECT_EQ(at(*bitmap, 14, 6), kWhite);
  EXPECT_EQ(at(*bitmap, 15, 7), kWhite);
  // The space (character 8) draws nothing in its cell; "S" (character 9) starts at 114.
  for (uint32_t y = 6; y < 20; ++y) {
    for (uint32_t x = 102; x < 114; ++x)
      ASSERT_EQ(at(*bitmap, x, y), kPanel) << x << "," << y;
  }
  EXPECT_EQ(at(*bitmap, 116, 6), kWhite);  // "S" row 0 is 0x0F: columns 1..4
}

TEST(OverlayText, CaseAccentsAndEmptyLines) {
  const auto upper = render_overlay_text({"FPS 60"});
  const auto lower = render_overlay_text({"fps 60"});
  ASSERT_TRUE(upper && lower);
  EXPECT_EQ(upper->pixels, lower->pixels);

  // "é" is one character (two bytes) that draws nothing.
  const auto accented =
      render_overlay_text({"\xC3\xA9"
                           "A"});
  ASSERT_TRUE(accented);
  EXPECT_EQ(accented->width, 36u);
  EXPECT_EQ(white_pixels(*accented), white_pixels(*render_overlay_text({"A"})));
  EXPECT_EQ(at(*accented, 20, 6), kWhite);  // "A" row 0 is 0x0E, in the second cell

  // An empty middle line keeps its 16 rows; the widest line sets the width.
  const auto three = render_overlay_text({"1", "", "222"});
  ASSERT_TRUE(three);
  EXPECT_EQ(three->width, 48u);
  EXPECT_EQ(three->height, 60u);
  for (uint32_t y = 22; y < 38; ++y) {
    for (uint32_t x = 0; x < three->width; ++x)
      ASSERT_EQ(at(*three, x, y), kPanel);
  }
  EXPECT_EQ(at(*three, 40, 6), kPanel);   // past the end of "1"
  EXPECT_EQ(at(*three, 32, 38), kWhite);  // "2" row 0 (0x0E) of the third line's third cell
}

}  // namespace
}  // namespace tavren::client
