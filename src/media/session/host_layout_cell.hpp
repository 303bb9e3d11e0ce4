#pragma once

#include <cstdint>
#include <vector>

#include "platform/locked_slot.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

// The host's monitors as the session last heard them; the window reads them.
using HostLayoutCell = platform::LockedSlot<std::vector<protocol::MonitorInfo>>;

// The first monitor with this id takes the size; an unknown id changes nothing.
inline void resize_host_monitor(HostLayoutCell& layout, uint16_t monitor_id, uint32_t width,
                                uint32_t height) {
  layout.update([&](std::vector<protocol::MonitorInfo>& monitors) {
    for (auto& monitor : monitors) {
      if (monitor.monitor_id != monitor_id) continue;
      monitor.width = width;
      monitor.height = height;
      return;
    }
  });
}

}  // namespace tavren::media
