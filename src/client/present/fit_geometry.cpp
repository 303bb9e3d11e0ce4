/*
 * Computes where a picture sits inside a window and converts pointer positions between the window
 * and the host's range. fitted_rect produces the rectangle that the scale, the transform and both
 * pointer conversions take as input, so drawing and pointer code must use the same one, or clicks
 * miss what is seen. The functions hold no state.
 */
#include "client/present/fit_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavren::client {
namespace {

double positive_extent(uint32_t value) {
  return value == 0 ? 1.0 : double(value);
}

// The fitted extent along one axis, and its offset in the (unreplaced) target.
std::pair<double, double> fit_axis(double source, double scale, double target,
                                   uint32_t target_argument) {
  // Rounding can give 0 for a very thin picture, so the extent is held to 1..target; target is at
  // least 1, as clamp needs.
  const double extent = std::clamp(std::round(source * scale), 1.0, target);
  const auto whole = static_cast<uint64_t>(extent);
  // Halving in integers puts an odd spare pixel after the picture: 51 spare gives 25 before and 26
  // after. The comparison keeps a target of 0 from wrapping.
  const double offset = whole < target_argument ? double((target_argument - whole) / 2) : 0.0;
  return {extent, offset};
}

uint32_t to_u32(float value) {
  // Written as a negation so that NaN gives 0 too. Both range checks precede the cast, which is
  // undefined for values that do not fit.
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

// The share of the picture along one axis; off the picture (or not a number) gives an edge.
uint16_t to_pointer_axis(double share) {
  if (!(share > 0.0)) return 0;
  if (share >= 1.0) return 65535;
  return static_cast<uint16_t>(std::round(share * 65535.0));
}

// A row of n pixels has n - 1 steps from first to last; a single pixel uses 1 to avoid dividing by
// zero.
double span_of(uint32_t extent) {
  return extent > 1 ? double(extent - 1) : 1.0;
}

}  // namespace

FitRectF fit_rect_centered(uint32_t source_width, uint32_t source_height, uint32_t target_width,
                           uint32_t target_height) {
  const double sw = positive_extent(source_width), sh = positive_extent(source_height);
  const double tw = positive_extent(target_width), th = positive_extent(target_height);
  // The smaller ratio makes both axes fit. For 1920x1080 in 1280x1024 it is 2/3, giving 1280x720
  // at y = 152.
  const double scale = std::min(tw / sw, th / sh);
  const auto [width, x] = fit_axis(sw, scale, tw, target_width);
  const auto [height, y] = fit_axis(sh, scale, th, target_height);
  return {float(x), float(y), float(width), float(height)};
}

PixelRect to_pixel_rect(const FitRectF& rect) {
  return {to_u32(rect.x), to_u32(rect.y), to_u32(rect.width), to_u32(rect.height)};
}

PixelRect fitted_rect(uint32_t video_width, uint32_t video_height, uint32_t surface_width,
                      uint32_t surface_height) {
  return to_pixel_rect(fit_rect_centered(video_width, video_height, surface_width, surface_height));
}

std::array<float, 16> fit_transform(const PixelRect& fitted, uint32_t surface_width,
                                    uint32_t surface_height) {
  // Scaling alone is enough because the rectangle is centred: 1280x720 in 1280x1024 gives (1,
  // 0.703125).
  const float sx = float(fitted.width) / float(std::max(surface_width, 1u));
  const float sy = float(fitted.height) / float(std::max(surface_height, 1u));
  return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

float video_scale(const PixelRect& fitted, uint32_t video_width) {
  return float(fitted.width) / float(std::max(video_width, 1u));
}

// With x = 100 and width 101, window x 150 is 50 / 100 = 0.5, which rounds to 32768.
HostPoint window_to_host_pointer(const PixelRect& fitted, double x, double y) {
  // In doubles, so a position far off the window cannot wrap before it is clamped.
  return {to_pointer_axis((x - double(fitted.x)) / span_of(fitted.width)),
          to_pointer_axis((y - double(fitted.y)) / span_of(fitted.height))};
}

WindowPoint host_pointer_to_window(const PixelRect& fitted, HostPoint pointer) {
  const float span_x = fitted.width > 1 ? float(fitted.width - 1) : 1.0f;
  const float span_y = fitted.height > 1 ? float(fitted.height - 1) : 1.0f;
  return {float(fitted.x) + span_x * float(pointer.x) / 65535.0f,
          float(fitted.y) + span_y * float(pointer.y) / 65535.0f};
}

}  // namespace tavren::client
