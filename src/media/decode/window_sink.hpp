#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "media/decode/frame_map.hpp"
#include "media/decode/monitor_decoders.hpp"
#include "media/decode/statistics_rings.hpp"
#include "platform/clock.hpp"

namespace tavren::media {

// What the live viewer's sink keeps for one monitor: shared references to the window's
// frame map and latency record (the window holds them too), and the monitor.
struct WindowSinkState {
  std::shared_ptr<FrameMap> frame_map;
  std::shared_ptr<StatisticsRings> statistics;
  uint16_t monitor_id = 0;
  // Times the decodes; a test may script it.
  platform::MonotonicNow now = platform::monotonic_now;
};

// A monitor's state when its first packet arrives; a monitor other than 0 is logged, as
// the window opens a window of its own for it.
WindowSinkState new_window_monitor(std::shared_ptr<FrameMap> frame_map,
                                   std::shared_ptr<StatisticsRings> statistics,
                                   uint16_t monitor_id);

// Decodes one packet for the window: counts its bytes and notes its size and codec, times
// the decode, and leaves the picture in the frame map. Whether a picture came out.
bool decode_for_window(MonitorDecoders& decoders, WindowSinkState& sink,
                       const protocol::EncodedPacket& packet);

}  // namespace tavren::media
