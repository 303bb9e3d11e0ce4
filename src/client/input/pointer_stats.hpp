#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "client/present/fit_geometry.hpp"

namespace tavren::client {

// What the viewer sent as pointer positions for one host monitor in one diagnostics period.
struct PointerStats {
  uint32_t samples = 0;
  // Host positions, 0..65535.
  uint16_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  // Window positions, pixels.
  bool has_window_range = false;
  double wx_min = 0, wx_max = 0, wy_min = 0, wy_max = 0;
  // Direction changes along each axis: a still hand should make none.
  bool has_previous = false;
  uint16_t prev_x = 0, prev_y = 0;
  int8_t x_direction = 0, y_direction = 0;  // -1, +1, 0 before the first move
  uint32_t x_reversals = 0, y_reversals = 0;
  // Up to four distinct video rectangles in use while the samples were taken.
  std::array<PixelRect, 4> video_rects{};
  uint32_t video_rect_count = 0;
};

void record_pointer_sample(PointerStats& stats, uint16_t hx, uint16_t hy, double wx, double wy);
void record_video_rect(PointerStats& stats, const PixelRect& rect);

// One monitor's part of the per-second pointer line:
// "m{}:n={} x={}..{} y={}..{} spread={}x{} raw={:.0}x{:.0}px rev={}x{} rects=[...]".
std::string describe_pointer_stats(uint16_t monitor, const PointerStats& stats);
// Every monitor's, in id order, two blanks between them.
std::string describe_pointer_stats(const std::map<uint16_t, PointerStats>& stats);

}  // namespace tavren::client
