#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "client/window_types/window_types.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::client {

// Which side of the host's first screen another one of its screens lies on.
enum class HostSide { Left, Right, Above, Below };

// The side of screen 0 that `monitor` lies wholly beyond in the host's layout, a side to
// the left or right before one above or below; nothing when the two overlap or one of
// them is not listed.
std::optional<HostSide> host_side(std::span<const protocol::MonitorInfo> layout, uint16_t monitor);

struct MonitorWindowPlacement {
  WindowFrame main;               // the main window as it stands
  std::vector<DisplayRect> open;  // the outer rectangles of the monitors' windows open now
  std::vector<DisplayRect> displays;
  uint32_t width = 0;  // the new window's own area
  uint32_t height = 0;
  std::optional<HostSide> side;  // where the host has this screen
};

// The outer top-left corner of a new monitor window. Beside the main window on the host's
// side of it (past the monitors' windows already there) when that lies wholly on a
// display; otherwise cascaded from the main window by its title bar and strip, so that
// these stay in sight, one step further for each corner already taken, and back to the
// display's edge where the cascade would leave it.
DesktopPoint place_monitor_window(const MonitorWindowPlacement& placement);

}  // namespace tavren::client
