/*
 * Checks the pure conversions from window system input to what the host is sent: wheel lines and
 * pixels to whole steps, and button numbers to host buttons. Each conversion has a table of cases
 * run through one parameterized test, with a printer that names the failing input. The wheel
 * tables concentrate on the ends of the int32_t range, where a plain cast would be undefined.
 */
#include "client/input/pointer_input.hpp"

#include <iomanip>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

namespace tavren::client {
namespace {

using protocol::MouseButton;
using protocol::input::Wheel;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct LineCase {
  float lines;
  int32_t steps;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase. Nine digits tell 17895696 from 17895698; the default six would print both as
// 1.78957e+07.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << std::setprecision(9) << c.lines << " lines";
}

class WheelLines : public ::testing::TestWithParam<LineCase> {};

// One axis is driven while the other stays zero, so swapped axes or a leak from one into the other
// would fail.
TEST_P(WheelLines, GivesOneHundredTwentyALineSaturating) {
  const auto [lines, steps] = GetParam();
  EXPECT_EQ(wheel_from_lines(lines, 0), (Wheel{steps, 0}));
  EXPECT_EQ(wheel_from_lines(0, lines), (Wheel{0, steps}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WheelLines,
    ::testing::Values(LineCase{1, 120}, LineCase{-3, -360}, LineCase{0.5f, 60},
                      // Truncated toward zero, not rounded or floored.
                      LineCase{0.999f, 119}, LineCase{-0.999f, -119}, LineCase{2e7f, kMax},
                      LineCase{-2e7f, kMin},
                      // 17895698 × 120 rounds to 2^31 as a float product.
                      LineCase{17895698.0f, kMax},
                      // The largest float product below 2^31 is still a step count.
                      LineCase{17895696.0f, 2147483520}, LineCase{kInfF, kMax},
                      LineCase{-kInfF, kMin}, LineCase{kNanF, 0}));

struct PixelCase {
  double pixels;
  int32_t steps;
};
// Twelve digits keep the fraction of values such as 2147483647.9 visible in a failure message.
void PrintTo(const PixelCase& c, std::ostream* os) {
  *os << std::setprecision(12) << c.pixels << " pixels";
}

class WheelPixels : public ::testing::TestWithParam<PixelCase> {};

// A pixel is one step, without the factor of 120 that lines have.
TEST_P(WheelPixels, AreTruncatedAndClamped) {
  const auto [pixels, steps] = GetParam();
  EXPECT_EQ(wheel_from_pixels(pixels, 0), (Wheel{steps, 0}));
  EXPECT_EQ(wheel_from_pixels(0, pixels), (Wheel{0, steps}));
}

// 2147483647.9 truncates to the maximum, and -2147483648.0 is exactly the minimum, so both fit
// without clamping; -2147483649.5 does not. NaN has no nearest step and gives 0.
INSTANTIATE_TEST_SUITE_P(Table, WheelPixels,
                         ::testing::Values(PixelCase{12.9, 12}, PixelCase{-12.9, -12},
                                           PixelCase{0.4, 0}, PixelCase{2147483647.9, kMax},
                                           PixelCase{3e9, kMax}, PixelCase{-2147483648.0, kMin},
                                           PixelCase{-2147483649.5, kMin}, PixelCase{1e300, kMax},
                                           PixelCase{-1e300, kMin}, PixelCase{kInf, kMax},
                                           PixelCase{-kInf, kMin}, PixelCase{kNan, 0}));

struct ButtonCase {
  uint16_t sdl_button;
  MouseButton sent;
};
void PrintTo(const ButtonCase& c, std::ostream* os) {
  *os << "button " << c.sdl_button;
}

class ButtonMapping : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonMapping, SendsTheHostsButton) {
  EXPECT_EQ(mouse_button_for(GetParam().sdl_button), GetParam().sent);
}

// From 6 on, the expected extra number is the button number modulo 256: 300 gives 44, 256 gives 0
// and 65535 gives 255.
INSTANTIATE_TEST_SUITE_P(
    Table, ButtonMapping,
    ::testing::Values(ButtonCase{1, MouseButton::left()}, ButtonCase{2, MouseButton::middle()},
                      ButtonCase{3, MouseButton::right()},
                      // Back and forward are the host's first and second extra buttons.
                      ButtonCase{4, MouseButton::extra_button(1)},
                      ButtonCase{5, MouseButton::extra_button(2)},
                      ButtonCase{6, MouseButton::extra_button(6)},
                      ButtonCase{300, MouseButton::extra_button(44)},
                      ButtonCase{256, MouseButton::extra_button(0)},
                      ButtonCase{65535, MouseButton::extra_button(255)}));

}  // namespace
}  // namespace tavren::client
