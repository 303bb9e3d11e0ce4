#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "protocol/media/media_records.hpp"

namespace tavren::media {

// The host's monitors as the session last heard them; the window reads them.
class HostLayoutCell {
 public:
  std::vector<protocol::MonitorInfo> monitors() const {
    std::lock_guard lock(mutex_);
    return monitors_;
  }
  void replace(std::vector<protocol::MonitorInfo> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
  }
  // The first monitor with this id takes the size; an unknown id changes nothing.
  void resize(uint16_t monitor_id, uint32_t width, uint32_t height) {
    std::lock_guard lock(mutex_);
    for (auto& monitor : monitors_) {
      if (monitor.monitor_id != monitor_id) continue;
      monitor.width = width;
      monitor.height = height;
      return;
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<protocol::MonitorInfo> monitors_;
};

}  // namespace tavren::media
