#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "protocol/media/media_records.hpp"

namespace tavren::protocol {

// A rectangle of the host's virtual desktop.
struct DesktopRect {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;

  friend bool operator==(const DesktopRect&, const DesktopRect&) = default;
};

// The rectangle that encloses every monitor; (0, 0, 0, 0) for none. Sizes that do not fit
// in 32 bits are capped rather than wrapped.
DesktopRect monitors_bounding_box(std::span<const MonitorInfo> monitors);

// The first monitor with `monitor_id`, or nothing.
std::optional<MonitorInfo> find_monitor(std::span<const MonitorInfo> monitors, uint16_t monitor_id);

}  // namespace tavren::protocol
