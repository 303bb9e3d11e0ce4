/*
 * Checks with plain rectangles, no window being opened, where a further host monitor's window
 * goes. One table gives place_monitor_window a main window, the windows already open and the local
 * displays; the other gives host_side a layout of host screens. HostSide joins the two: it is the
 * answer of the second and an input of the first, where nullopt leaves only the cascade.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/window/app/monitor_window_placement.hpp"

namespace tavren::client {
namespace {

// A 1280 × 720 main window with a 19-pixel menu strip in a frame of a 20-pixel title bar.
constexpr FrameInsets kBorders{1, 20, 1, 5};
// The outer size is the client area plus the insets and the strip: 1 + 1280 + 1 = 1282 wide, 20 +
// 19 + 720 + 5 = 764 high.
WindowFrame main_at(int32_t x, int32_t y) {
  return {{x, y, x + 1282, y + 764}, kBorders, 19};
}
// Four edges, not a position and a size: a display to the right of this one starts at x 1920.
constexpr DisplayRect kFullHd{0, 0, 1920, 1080};

TEST(MonitorWindowPlacement, BesideTheMainWindowWhereItFitsCascadedOtherwise) {
  struct Case {
    std::string name;
    WindowFrame main;
    std::vector<DisplayRect> open;
    std::vector<DisplayRect> displays;
    std::optional<HostSide> side;
    DesktopPoint expected;
  };
  // A monitor's window has the frame but no strip, so it takes 1282 × 745. A cascade step is 20 +
  // 19 = 39 both ways, and a corner already taken moves it one step on. Each axis goes back to the
  // display's edge by itself: from 2600, 100 the right edge would be 2639 + 1282 = 3921, past
  // 3840, so x returns to 1920, while 139 + 745 = 884 fits and y stays 139.
  const std::vector<Case> cases{
      {"no side: cascaded by the title bar and strip",
       main_at(319, 158),
       {},
       {kFullHd},
       std::nullopt,
       {358, 197}},
      {"right, on a display wide enough",
       main_at(0, 0),
       {},
       {{0, 0, 3840, 1080}},
       HostSide::Right,
       {1282, 0}},
      {"right, past the display's edge",
       main_at(319, 158),
       {},
       {kFullHd},
       HostSide::Right,
       {358, 197}},
      {"left, on the display to the left",
       main_at(0, 100),
       {},
       {{-1920, 0, 0, 1080}, kFullHd},
       HostSide::Left,
       {-1282, 100}},
      {"left, across two displays",
       main_at(100, 100),
       {},
       {{-1920, 0, 0, 1080}, kFullHd},
       HostSide::Left,
       {139, 139}},
      {"below, on a tall display",
       main_at(0, 0),
       {},
       {{0, 0, 1920, 2160}},
       HostSide::Below,
       {0, 764}},
      {"above, off the top", main_at(0, 0), {}, {kFullHd}, HostSide::Above, {39, 39}},
      {"right, past a monitor's window already there",
       main_at(0, 0),
       {{1282, 0, 2564, 745}},
       {{0, 0, 5760, 1080}},
       HostSide::Right,
       {2564, 0}},
      {"right, the room taken by a monitor's window",
       main_at(0, 0),
       {{1282, 0, 2564, 745}},
       {{0, 0, 3000, 1080}},
       HostSide::Right,
       {39, 39}},
      {"a cascade step already taken",
       main_at(319, 158),
       {{358, 197, 1640, 942}},
       {kFullHd},
       std::nullopt,
       {397, 236}},
      {"two cascade steps taken, out of order",
       main_at(319, 158),
       {{397, 236, 1679, 981}, {358, 197, 1640, 942}},
       {kFullHd},
       std::nullopt,
       {436, 275}},
      {"the cascade back at the display's edges",
       main_at(600, 300),
       {},
       {kFullHd},
       std::nullopt,
       {0, 0}},
      {"the cascade back at the left edge of a display at an offset",
       main_at(2600, 100),
       {},
       {kFullHd, {1920, 0, 3840, 1080}},
       std::nullopt,
       {1920, 139}},
      {"no display known", main_at(319, 158), {}, {}, HostSide::Right, {358, 197}},
  };
  for (const Case& c : cases) {
    const MonitorWindowPlacement placement{c.main, c.open, c.displays, 1280, 720, c.side};
    EXPECT_EQ(place_monitor_window(placement), c.expected) << c.name;
  }
}

TEST(MonitorWindowPlacement, TheHostSideIsWhereTheScreenLiesWhollyBeyondTheFirst) {
  const auto screen = [](uint16_t id, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    protocol::MonitorInfo info;
    info.monitor_id = id;
    info.origin_x = x;
    info.origin_y = y;
    info.width = w;
    info.height = h;
    return info;
  };
  // Screen 0 is second here, so it must be found by its id and not by its place in the list.
  const std::vector<protocol::MonitorInfo> layout{
      screen(1, 1920, 0, 1920, 1080),  screen(0, 0, 0, 1920, 1080),
      screen(2, -1280, 0, 1280, 1024), screen(3, 0, 1080, 1920, 1080),
      screen(4, 0, -900, 1600, 900),   screen(5, 100, 100, 800, 600),
      screen(6, 1920, 1080, 800, 600),
  };
  // Touching edges count as beyond: screen 2 ends at -1280 + 1280 = 0, where screen 0 begins.
  // Screen 6 is both right and below, and right wins; 5 overlaps screen 0, and 9 is not in the
  // layout.
  const std::vector<std::pair<uint16_t, std::optional<HostSide>>> cases{
      {1, HostSide::Right}, {2, HostSide::Left},  {3, HostSide::Below}, {4, HostSide::Above},
      {5, std::nullopt},    {6, HostSide::Right}, {9, std::nullopt},    {0, std::nullopt},
  };
  for (const auto& [monitor, side] : cases)
    EXPECT_EQ(host_side(layout, monitor), side) << monitor;
  EXPECT_EQ(host_side(std::vector{screen(1, 1920, 0, 100, 100)}, 1), std::nullopt) << "no screen 0";
}

}  // namespace
}  // namespace tavren::client
