#pragma once

#include <cstdint>

#include "media/decode/monitor_decoders.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

// What the decode thread hands packets to: the window's sink or the capture's. Called on
// the decode thread only.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // A monitor's first packet arrived.
  virtual void new_monitor(uint16_t monitor_id) = 0;
  // Whether a picture came out.
  virtual bool decode(uint16_t monitor_id, MonitorDecoders& decoders,
                      const protocol::EncodedPacket& packet) = 0;
  // A packet waits for the monitor's first keyframe, and the session was told so.
  virtual void held_back(uint16_t /*monitor_id*/) {}
};

}  // namespace tavren::media
