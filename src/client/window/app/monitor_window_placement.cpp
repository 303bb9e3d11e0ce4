/*
 * Chooses the outer corner for a new monitor window. host_side first tells on which side of screen
 * 0 the host has the monitor, and that side is handed in with the placement. place_monitor_window
 * then tries the same side of the main window and, if no place there lies wholly on one display,
 * cascades from the main window's corner. Nothing is stored between calls, so the rectangles
 * passed in must be current.
 */
#include "client/window/app/monitor_window_placement.hpp"

#include <algorithm>

namespace tavren::client {
namespace {

DisplayRect host_rect(const protocol::MonitorInfo& m) {
  // Right and bottom are exclusive: a screen at x 1920 that is 1280 wide ends at 3200, where a
  // neighbour may begin.
  return {m.origin_x, m.origin_y, m.origin_x + int32_t(m.width), m.origin_y + int32_t(m.height)};
}

const protocol::MonitorInfo* find_monitor(std::span<const protocol::MonitorInfo> layout,
                                          uint16_t monitor) {
  const auto found = std::find_if(layout.begin(), layout.end(),
                                  [&](const auto& m) { return m.monitor_id == monitor; });
  return found == layout.end() ? nullptr : &*found;
}

DisplayRect at(DesktopPoint corner, int32_t width, int32_t height) {
  return {corner.x, corner.y, corner.x + width, corner.y + height};
}

bool overlap(const DisplayRect& a, const DisplayRect& b) {
  // The comparisons are strict, so rectangles that only share an edge do not overlap. Windows set
  // side by side depend on this.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool inside(const DisplayRect& inner, const DisplayRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

bool on_a_display(const DisplayRect& rect, std::span<const DisplayRect> displays) {
  // One display must hold the whole rectangle; a window spread over two displays does not count.
  return std::any_of(displays.begin(), displays.end(),
                     [&](const DisplayRect& d) { return inside(rect, d); });
}

// The next corner on `side` of `rect` for a window of this size, top or left edges lined up.
DesktopPoint beyond(const DisplayRect& rect, HostSide side, int32_t width, int32_t height) {
  switch (side) {
    case HostSide::Left:
      return {rect.left - width, rect.top};
    case HostSide::Right:
      return {rect.right, rect.top};
    case HostSide::Above:
      return {rect.left, rect.top - height};
    case HostSide::Below:
      return {rect.left, rect.bottom};
  }
  return {rect.left, rect.top};
}

std::optional<DesktopPoint> beside(const MonitorWindowPlacement& p, int32_t width, int32_t height) {
  if (!p.side) return std::nullopt;
  // With the main window's right edge at 800 and a 640 wide window open from there to 1440, a new
  // one on the right starts at 800, finds that place taken and moves to 1440.
  DesktopPoint corner = beyond(p.main.outer, *p.side, width, height);
  // Each window already there pushes the new one further out; each is passed once.
  for (size_t pass = 0; pass <= p.open.size(); ++pass) {
    const auto taken = std::find_if(p.open.begin(), p.open.end(), [&](const DisplayRect& r) {
      return overlap(r, at(corner, width, height));
    });
    if (taken == p.open.end()) break;
    corner = beyond(*taken, *p.side, width, height);
  }
  const DisplayRect rect = at(corner, width, height);
  // Moving outward can run off the display, and then the caller falls back to the cascade.
  if (overlap(rect, p.main.outer) || !on_a_display(rect, p.displays)) return std::nullopt;
  if (std::any_of(p.open.begin(), p.open.end(), [&](const auto& r) { return overlap(r, rect); })) {
    return std::nullopt;
  }
  return corner;
}

// The display that holds the main window's corner; the first one when none does.
std::optional<DisplayRect> main_display(const MonitorWindowPlacement& p) {
  const DesktopPoint corner{p.main.outer.left, p.main.outer.top};
  for (const DisplayRect& d : p.displays) {
    // Right and bottom are exclusive, so a corner on the border of two adjoining displays belongs
    // to just one of them.
    if (corner.x >= d.left && corner.x < d.right && corner.y >= d.top && corner.y < d.bottom) {
      return d;
    }
  }
  if (p.displays.empty()) return std::nullopt;
  return p.displays.front();
}

DesktopPoint cascade_step(const MonitorWindowPlacement& p, int32_t step, size_t n, int32_t width,
                          int32_t height) {
  DesktopPoint corner{p.main.outer.left + step * int32_t(n), p.main.outer.top + step * int32_t(n)};
  if (const auto display = main_display(p)) {
    // Each axis goes back on its own: a window too far right returns to the left edge but keeps
    // its height in the cascade.
    if (corner.x + width > display->right) corner.x = display->left;
    if (corner.y + height > display->bottom) corner.y = display->top;
  }
  return corner;
}

DesktopPoint cascaded(const MonitorWindowPlacement& p, int32_t width, int32_t height) {
  // At least 1, so that the steps still move when the border and the strip are both 0.
  const int32_t step = std::max(p.main.borders.top + p.main.strip, 1);
  const auto taken = [&](DesktopPoint c) {
    return (c.x == p.main.outer.left && c.y == p.main.outer.top) ||
           std::any_of(p.open.begin(), p.open.end(),
                       [&](const DisplayRect& r) { return c.x == r.left && c.y == r.top; });
  };
  size_t n = 1;
  // With a step of 30, the main window at 100,100 and one open at 130,130, n stops at 2 and gives
  // 160,160. The bound ends the search even if going back to the edge repeats corners.
  while (n <= p.open.size() && taken(cascade_step(p, step, n, width, height)))
    ++n;
  return cascade_step(p, step, n, width, height);
}

}  // namespace

std::optional<HostSide> host_side(std::span<const protocol::MonitorInfo> layout, uint16_t monitor) {
  const protocol::MonitorInfo* first = find_monitor(layout, 0);
  const protocol::MonitorInfo* other = find_monitor(layout, monitor);
  if (first == nullptr || other == nullptr || monitor == 0) return std::nullopt;
  const DisplayRect a = host_rect(*first);
  const DisplayRect b = host_rect(*other);
  // Left and right are tested first: with screen 0 covering 0 to 1920 by 0 to 1080, a monitor at
  // 1920,1080 counts as right, not below.
  if (b.left >= a.right) return HostSide::Right;
  if (b.right <= a.left) return HostSide::Left;
  if (b.top >= a.bottom) return HostSide::Below;
  if (b.bottom <= a.top) return HostSide::Above;
  return std::nullopt;
}

DesktopPoint place_monitor_window(const MonitorWindowPlacement& placement) {
  const FrameInsets& b = placement.main.borders;
  // The size given is the inner area, while placing compares outer rectangles, so the borders are
  // added: 1280 with 8 on each side becomes 1296.
  const int32_t width = int32_t(placement.width) + b.left + b.right;
  const int32_t height = int32_t(placement.height) + b.top + b.bottom;
  if (const auto corner = beside(placement, width, height)) return *corner;
  return cascaded(placement, width, height);
}

}  // namespace tavren::client
