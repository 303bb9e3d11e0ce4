/*
 * Routes each packet to the window state of its monitor. new_monitor must run for a monitor before
 * its packets can decode; every state it adds shares the same frame map and statistics, and decode
 * hands the matching one to decode_for_window.
 */
#include "media/decode/window_frame_sink.hpp"

#include <utility>
#include <vector>

#include "media/decode/window_sink.hpp"

namespace tavren::media {
namespace {

class WindowFrameSink final : public FrameSink {
 public:
  WindowFrameSink(std::shared_ptr<FrameMap> frame_map, std::shared_ptr<StatisticsRings> statistics)
      : frame_map_(std::move(frame_map)), statistics_(std::move(statistics)) {}

  void new_monitor(uint16_t monitor_id) override {
    states_.push_back(new_window_monitor(frame_map_, statistics_, monitor_id));
  }

  bool decode(uint16_t monitor_id, MonitorDecoders& decoders,
              const protocol::EncodedPacket& packet) override {
    for (auto& state : states_) {
      if (state.monitor_id == monitor_id) return decode_for_window(decoders, state, packet);
    }
    // A packet for a monitor that was never announced is dropped without reaching a decoder, and
    // reads as no picture.
    return false;
  }

 private:
  std::shared_ptr<FrameMap> frame_map_;
  std::shared_ptr<StatisticsRings> statistics_;
  std::vector<WindowSinkState> states_;
};

}  // namespace

std::unique_ptr<FrameSink> window_frame_sink(std::shared_ptr<FrameMap> frame_map,
                                             std::shared_ptr<StatisticsRings> statistics) {
  return std::make_unique<WindowFrameSink>(std::move(frame_map), std::move(statistics));
}

}  // namespace tavren::media
