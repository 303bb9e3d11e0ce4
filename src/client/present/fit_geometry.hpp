#pragma once

#include <array>
#include <cstdint>

namespace tavren::client {

// The letterboxed rectangle as the fit computes it: whole numbers held in floats.
struct FitRectF {
  float x = 0, y = 0, width = 0, height = 0;
};

// A rectangle in window pixels (origin top-left, y downwards).
struct PixelRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct HostPoint {
  uint16_t x = 0, y = 0;
  friend bool operator==(const HostPoint&, const HostPoint&) = default;
};

struct WindowPoint {
  float x = 0, y = 0;
};

// The largest rectangle of the source's aspect ratio inside the target, centred.
FitRectF fit_rect_centered(uint32_t source_width, uint32_t source_height, uint32_t target_width,
                           uint32_t target_height);
// Truncated towards zero, negative values giving 0, saturating at the u32 range.
PixelRect to_pixel_rect(const FitRectF& rect);
PixelRect fitted_rect(uint32_t video_width, uint32_t video_height, uint32_t surface_width,
                      uint32_t surface_height);

// The column-major 4 × 4 diagonal (sx, sy, 1, 1) that scales the full-surface triangle
// onto the centred rectangle.
std::array<float, 16> fit_transform(const PixelRect& fitted, uint32_t surface_width,
                                    uint32_t surface_height);

// On-screen width over video width.
float video_scale(const PixelRect& fitted, uint32_t video_width);

// Window position to the host's 0..65535 pointer range; positions off the picture clamp to
// its edges, and the picture's last pixel column and row give 65535.
HostPoint window_to_host_pointer(const PixelRect& fitted, double x, double y);
// The inverse on the picture's pixel grid.
WindowPoint host_pointer_to_window(const PixelRect& fitted, HostPoint pointer);

}  // namespace tavren::client
