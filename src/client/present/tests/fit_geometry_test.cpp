#include "client/present/fit_geometry.hpp"

#include <limits>
#include <ostream>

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
  PixelRect rect;
  double x, y;
  HostPoint expected;
};
void PrintTo(const PointerCase& c, std::ostream* os) {
  *os << "(" << c.x << ", " << c.y << ") on " << c.rect.width << "x" << c.rect.height;
}

class WindowToHost : public ::testing::TestWithParam<PointerCase> {};

TEST_P(WindowToHost, MapsOntoThePicture) {
  const PointerCase& c = GetParam();
  EXPECT_EQ(window_to_host_pointer(c.rect, c.x, c.y), c.expected);
}

constexpr PixelRect kPillarbox{240, 0, 1440, 1080};
// 1001 pixels over the whole width: 1000 steps from the first column to the last.
constexpr PixelRect kFullWidth{0, 0, 1001, 601};
// Letterboxed: bars above and below the picture.
constexpr PixelRect kLetterbox{0, 100, 1001, 601};
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Table, WindowToHost,
    ::testing::Values(
        PointerCase{kPillarbox, 240, 0, {0, 0}},
        PointerCase{kPillarbox, 1679, 1079, {65535, 65535}},
        PointerCase{kPillarbox, 959.5, 539.5, {32768, 32768}},
        // In the left bar, and beyond the window's edges.
        PointerCase{kPillarbox, 100, -5, {0, 0}},
        PointerCase{kPillarbox, 2000, 2000, {65535, 65535}}, PointerCase{kFullWidth, 0, 0, {0, 0}},
        // 0.5 × 65535 rounds half away from zero.
        PointerCase{kFullWidth, 500, 300, {32768, 32768}},
        PointerCase{kFullWidth, 1000, 600, {65535, 65535}},
        PointerCase{kFullWidth, 1, 1, {66, 109}}, PointerCase{kLetterbox, 500, 50, {32768, 0}},
        PointerCase{kLetterbox, 500, 800, {32768, 65535}},
        // Far off, or not a number: an edge, never a wrapped value.
        PointerCase{kFullWidth, 1e300, -1e300, {65535, 0}},
        PointerCase{kFullWidth, -1e300, 1e300, {0, 65535}},
        PointerCase{kFullWidth, kInf, -kInf, {65535, 0}},
        PointerCase{kFullWidth, 5e9, -5e9, {65535, 0}}, PointerCase{kFullWidth, kNan, kNan, {0, 0}},
        // A zero-sized picture spans 1, so nothing divides by zero.
        PointerCase{{10, 10, 0, 0}, 10.5, 11, {32768, 65535}}));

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
