#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavren::client {

// A host screen's top-left corner in the host's desktop.
struct HostScreenPlace {
  int32_t x = 0;
  uint16_t monitor_id = 0;
  int32_t y = 0;
};

// A local display's top-left corner.
struct DisplayPlace {
  int32_t x = 0;
  int32_t y = 0;
};

// Where one host screen goes full screen: the index of a local display, or none.
struct MonitorPlanEntry {
  uint16_t monitor_id = 0;
  std::optional<size_t> display;
  friend bool operator==(const MonitorPlanEntry&, const MonitorPlanEntry&) = default;
};

// One entry per host screen, in the host list's order: the host screens from left to
// right (top to bottom at the same x) take the displays from left to right, and the ones
// left over get none.
std::vector<MonitorPlanEntry> plan_monitor_layout(std::span<const HostScreenPlace> hosts,
                                                  std::span<const DisplayPlace> displays);

// The plan as the log shows it, e.g. "[0->1, 1->0, 2->none]".
std::string describe_plan(std::span<const MonitorPlanEntry> plan);

}  // namespace tavren::client
