#include "protocol/media/monitor_geometry.hpp"

#include <algorithm>
#include <limits>

namespace tavren::protocol {
namespace {

// A host may announce any origin and size; the edges are summed in 64 bits so that a
// monitor near the end of the coordinate range cannot wrap the box.
uint32_t span_between(int64_t low, int64_t high) {
  return static_cast<uint32_t>(std::min<int64_t>(high - low, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

DesktopRect monitors_bounding_box(std::span<const MonitorInfo> monitors) {
  if (monitors.empty()) return {};
  int32_t left = std::numeric_limits<int32_t>::max();
  int32_t top = std::numeric_limits<int32_t>::max();
  int64_t right = std::numeric_limits<int64_t>::min();
  int64_t bottom = std::numeric_limits<int64_t>::min();
  for (const MonitorInfo& m : monitors) {
    left = std::min(left, m.origin_x);
    top = std::min(top, m.origin_y);
    right = std::max(right, int64_t{m.origin_x} + m.width);
    bottom = std::max(bottom, int64_t{m.origin_y} + m.height);
  }
  return {left, top, span_between(left, right), span_between(top, bottom)};
}

std::optional<MonitorInfo> find_monitor(std::span<const MonitorInfo> monitors,
                                        uint16_t monitor_id) {
  auto it = std::find_if(monitors.begin(), monitors.end(),
                         [&](const MonitorInfo& m) { return m.monitor_id == monitor_id; });
  if (it == monitors.end()) return std::nullopt;
  return *it;
}

}  // namespace tavren::protocol
