/*
 * Keeps a CaptureSinkState per monitor in a map and runs each packet through decode_for_capture
 * with that monitor's state. The states share one CaptureResults through the target, so the run
 * hears of every monitor in one place.
 */
#include "media/decode/capture_frame_sink.hpp"

#include <map>
#include <utility>

#include "media/decode/capture_sink.hpp"

namespace tavren::media {
namespace {

class CaptureFrameSink final : public FrameSink {
 public:
  explicit CaptureFrameSink(CaptureTarget target) : target_(std::move(target)) {}

  void new_monitor(uint16_t monitor_id) override {
    // insert_or_assign replaces an existing state, so announcing a monitor again restarts its
    // picture count at 0.
    monitors_.insert_or_assign(monitor_id, new_capture_monitor(target_.out_path, monitor_id,
                                                               target_.burst, target_.results));
  }

  bool decode(uint16_t monitor_id, MonitorDecoders& decoders,
              const protocol::EncodedPacket& packet) override {
    auto found = monitors_.find(monitor_id);
    if (found == monitors_.end()) {
      new_monitor(monitor_id);
      found = monitors_.find(monitor_id);
    }
    return decode_for_capture(decoders, found->second, packet).has_value();
  }

 private:
  CaptureTarget target_;
  std::map<uint16_t, CaptureSinkState> monitors_;
};

}  // namespace

std::unique_ptr<FrameSink> capture_frame_sink(CaptureTarget target) {
  return std::make_unique<CaptureFrameSink>(std::move(target));
}

}  // namespace tavren::media
