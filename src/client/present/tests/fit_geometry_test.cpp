#include "client/present/fit_geometry.hpp"

#include <gtest/gtest.h>

namespace tavren::client {
namespace {

struct FitCase {
  uint32_t source_width, source_height, target_width, target_height;
  PixelRect expected;
};

class FitRect : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitRect, LetterboxesCentred) {
  const FitCase& c = GetParam();
  EXPECT_EQ(fitted_rect(c.source_width, c.source_height, c.target_width, c.target_height),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FitRect,
                         ::testing::Values(FitCase{1920, 1080, 1280, 720, {0, 0, 1280, 720}},
                                           FitCase{1024, 768, 1920, 1080, {240, 0, 1440, 1080}},
                                           // Height 562.5 rounds away from zero to 563.
                                           FitCase{1920, 1080, 1000, 1000, {0, 218, 1000, 563}},
                                           // 1365.33 rounds down: the rightmost column stays black.
                                           FitCase{3840, 2160, 1366, 768, {0, 0, 1365, 768}},
                                           FitCase{1920, 1080, 0, 0, {0, 0, 1, 1}},
                                           FitCase{0, 0, 1280, 720, {280, 0, 720, 720}}));

TEST(FitTransform, ScalesBySurfaceFractions) {
  const auto identity = fit_transform({0, 0, 1280, 720}, 1280, 720);
  EXPECT_EQ(identity[0], 1.0f);
  EXPECT_EQ(identity[5], 1.0f);
  const auto pillar = fit_transform({240, 0, 1440, 1080}, 1920, 1080);
  EXPECT_FLOAT_EQ(pillar[0], 0.75f);
  EXPECT_FLOAT_EQ(pillar[5], 1.0f);
  EXPECT_EQ(pillar[10], 1.0f);
  EXPECT_EQ(pillar[15], 1.0f);
  EXPECT_EQ(pillar[12], 0.0f);  // no translation: the rectangle is centred
  EXPECT_FLOAT_EQ(video_scale({240, 0, 1440, 1080}, 1024), 1440.0f / 1024.0f);
}

struct PointerCase {
  double x, y;
  HostPoint expected;
};

class WindowToHost : public ::testing::TestWithParam<PointerCase> {};

TEST_P(WindowToHost, MapsOntoThePicture) {
  const PixelRect rect{240, 0, 1440, 1080};
  EXPECT_EQ(window_to_host_pointer(rect, GetParam().x, GetParam().y), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowToHost,
                         ::testing::Values(PointerCase{240, 0, {0, 0}},
                                           PointerCase{1679, 1079, {65535, 65535}},
                                           PointerCase{959.5, 539.5, {32768, 32768}},
                                           PointerCase{100, -5, {0, 0}},
                                           PointerCase{2000, 2000, {65535, 65535}}));

TEST(HostToWindow, InvertsThePointerMapping) {
  const PixelRect rect{240, 0, 1440, 1080};
  const WindowPoint corner = host_pointer_to_window(rect, {65535, 65535});
  EXPECT_FLOAT_EQ(corner.x, 1679.0f);
  EXPECT_FLOAT_EQ(corner.y, 1079.0f);
  for (const auto& [x, y] : {std::pair{240.0, 0.0}, {700.0, 300.0}, {1679.0, 1079.0}}) {
    const HostPoint host = window_to_host_pointer(rect, x, y);
    const WindowPoint back = host_pointer_to_window(rect, host);
    EXPECT_NEAR(back.x, x, 0.02);
    EXPECT_NEAR(back.y, y, 0.02);
  }
  // A one-pixel picture spans 1, not 0, so nothing divides by zero.
  EXPECT_EQ(window_to_host_pointer({5, 5, 1, 1}, 6, 6), (HostPoint{65535, 65535}));
}

}  // namespace
}  // namespace tavren::client
