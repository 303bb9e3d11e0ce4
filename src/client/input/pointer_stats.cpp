/*
 * Gathers the range and the turns of the pointer positions sent for a monitor and prints them as
 * one line of text. Each sample widens the host and window ranges and is compared with the one
 * before it to count reversals; video rectangles are recorded by a separate call. Nothing here
 * clears the counts, so a new period needs a fresh PointerStats.
 */
#include "client/input/pointer_stats.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tavren::client {
namespace {

void widen(double& low, double& high, double value) {
  if (std::isnan(value)) return;
  low = std::min(low, value);
  high = std::max(high, value);
}

// The new direction along one axis, counting a turn against the one before.
void follow_axis(uint16_t previous, uint16_t now, int8_t& direction, uint32_t& reversals) {
  // A still sample keeps the old direction, so a pause hides no turn: x going 100, 105, 105, 103
  // counts one reversal, at 103.
  if (now == previous) return;
  const int8_t next = now > previous ? 1 : -1;
  if (direction != 0 && direction != next) ++reversals;
  direction = next;
}

}  // namespace

void record_pointer_sample(PointerStats& stats, uint16_t hx, uint16_t hy, double wx, double wy) {
  // The first sample sets both ends, because widening from the zero defaults would leave the
  // minimum stuck at 0.
  if (stats.samples == 0) {
    stats.x_min = stats.x_max = hx;
    stats.y_min = stats.y_max = hy;
  } else {
    stats.x_min = std::min(stats.x_min, hx);
    stats.x_max = std::max(stats.x_max, hx);
    stats.y_min = std::min(stats.y_min, hy);
    stats.y_max = std::max(stats.y_max, hy);
  }
  ++stats.samples;
  if (stats.has_window_range) {
    widen(stats.wx_min, stats.wx_max, wx);
    widen(stats.wy_min, stats.wy_max, wy);
  } else {
    stats.wx_min = stats.wx_max = wx;
    stats.wy_min = stats.wy_max = wy;
    stats.has_window_range = true;
  }
  if (stats.has_previous) {
    follow_axis(stats.prev_x, hx, stats.x_direction, stats.x_reversals);
    follow_axis(stats.prev_y, hy, stats.y_direction, stats.y_reversals);
  }
  stats.has_previous = true;
  stats.prev_x = hx;
  stats.prev_y = hy;
}

void record_video_rect(PointerStats& stats, const PixelRect& rect) {
  const auto kept = stats.video_rects.begin() + stats.video_rect_count;
  // Only the filled slots are searched: the unused ones hold default rectangles, which could pass
  // for one already recorded.
  if (std::find(stats.video_rects.begin(), kept, rect) != kept) return;
  // With four distinct rectangles kept, a fifth is dropped without notice.
  if (stats.video_rect_count == stats.video_rects.size()) return;
  stats.video_rects[stats.video_rect_count++] = rect;
}

std::string describe_pointer_stats(uint16_t monitor, const PointerStats& s) {
  std::string rects = "[";
  for (uint32_t i = 0; i < s.video_rect_count; ++i) {
    const PixelRect& r = s.video_rects[i];
    rects += fmt::format("{}({}, {}, {}, {})", i == 0 ? "" : ", ", r.x, r.y, r.width, r.height);
  }
  rects += "]";
  const double raw_x = s.has_window_range ? s.wx_max - s.wx_min : 0.0;
  const double raw_y = s.has_window_range ? s.wy_max - s.wy_min : 0.0;
  return fmt::format(
      "m{}:n={} x={}..{} y={}..{} spread={}x{} raw={:.0f}x{:.0f}px rev={}x{} rects={}", monitor,
      s.samples, s.x_min, s.x_max, s.y_min, s.y_max, std::max(int(s.x_max) - int(s.x_min), 0),
      std::max(int(s.y_max) - int(s.y_min), 0), raw_x, raw_y, s.x_reversals, s.y_reversals, rects);
}

std::string describe_pointer_stats(const std::map<uint16_t, PointerStats>& stats) {
  std::string out;
  for (const auto& [monitor, one] : stats) {
    if (!out.empty()) out += "  ";
    out += describe_pointer_stats(monitor, one);
  }
  return out;
}

}  // namespace tavren::client
