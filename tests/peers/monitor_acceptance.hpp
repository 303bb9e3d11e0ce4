#pragma once

#include "protocol/media/media_host_messages.hpp"

namespace tavren::testing {

// The host's acceptance announcing `monitors` (anything with id, width and height) at 60 Hz.
template <typename Monitors>
protocol::MediaHostToClient::Accepted acceptance_with_monitors(const Monitors& monitors) {
  protocol::MediaHostToClient::Accepted accepted;
  accepted.build = "vesk/000000000000/0";
  for (const auto& monitor : monitors) {
    protocol::MonitorInfo info;
    info.monitor_id = monitor.id;
    info.width = monitor.width;
    info.height = monitor.height;
    info.refresh_hz = 60;
    accepted.monitors.push_back(info);
  }
  return accepted;
}

}  // namespace tavren::testing
