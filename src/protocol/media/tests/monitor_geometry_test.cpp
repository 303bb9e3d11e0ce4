/*
 * Checks the box around a set of monitors and the lookup by id, with negative origins, coordinates
 * at the integer limits, empty lists and duplicate ids.
 */
#include "protocol/media/monitor_geometry.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/media/media_records.hpp"

namespace tavren::protocol {
namespace {

// Takes the origin before the size, the reverse of MonitorInfo, so the arguments are reordered
// here.
MonitorInfo monitor(uint16_t id, int32_t x, int32_t y, uint32_t w, uint32_t h) {
  return MonitorInfo{id, w, h, x, y, 60};
}

TEST(MonitorGeometry, BoundingBoxEnclosesEveryMonitor) {
  using Monitors = std::vector<MonitorInfo>;
  EXPECT_EQ(monitors_bounding_box(Monitors{}), (DesktopRect{0, 0, 0, 0}));
  const Monitors left{monitor(1, -1920, 0, 1920, 1080)};
  EXPECT_EQ(monitors_bounding_box(left), (DesktopRect{-1920, 0, 1920, 1080}));
  const Monitors two{monitor(1, -1920, 0, 1920, 1080), monitor(2, 0, 0, 2560, 1440)};
  // The right edge is max(0, 2560) and the left -1920, giving a width of 4480.
  EXPECT_EQ(monitors_bounding_box(two), (DesktopRect{-1920, 0, 4480, 1440}));
  const Monitors stacked{monitor(1, 0, -1080, 1920, 1080), monitor(2, 100, 0, 800, 600)};
  EXPECT_EQ(monitors_bounding_box(stacked), (DesktopRect{0, -1080, 1920, 1680}));
}

TEST(MonitorGeometry, ExtremeAnnouncementsDoNotWrap) {
  const std::vector<MonitorInfo> far{monitor(1, INT32_MAX - 10, 0, 100, 10),
                                     monitor(2, 0, 0, 10, 10)};
  // The right edge is INT32_MAX - 10 + 100, beyond int32_t but within uint32_t, so it is kept
  // exactly.
  EXPECT_EQ(monitors_bounding_box(far), (DesktopRect{0, 0, uint32_t{INT32_MAX} + 90, 10}));
  const std::vector<MonitorInfo> huge{monitor(1, INT32_MIN, INT32_MIN, UINT32_MAX, UINT32_MAX),
                                      monitor(2, INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX)};
  // The true span is 2^33 - 2 on both axes, which is capped at UINT32_MAX.
  EXPECT_EQ(monitors_bounding_box(huge),
            (DesktopRect{INT32_MIN, INT32_MIN, UINT32_MAX, UINT32_MAX}));
}

TEST(MonitorGeometry, FindMonitorTakesTheFirstMatch) {
  const std::vector<MonitorInfo> monitors{monitor(3, 0, 0, 1, 1), monitor(7, 5, 0, 2, 2),
                                          monitor(7, 9, 0, 3, 3)};
  // Both later entries have id 7; list order decides.
  EXPECT_EQ(find_monitor(monitors, 7), monitors[1]);
  EXPECT_EQ(find_monitor(monitors, 3), monitors[0]);
  EXPECT_EQ(find_monitor(monitors, 4), std::nullopt);
  EXPECT_EQ(find_monitor({}, 0), std::nullopt);
}

}  // namespace
}  // namespace tavren::protocol
