#include "media/session/decode_thread.hpp"

#include <algorithm>
#include <vector>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "media/decode/window_sink.hpp"
#include "media/session/video_admission.hpp"

namespace tavren::media {
namespace {

class WindowFrameSink final : public FrameSink {
 public:
  WindowFrameSink(std::shared_ptr<FrameMap> frame_map, std::shared_ptr<StatisticsRings> statistics)
      : frame_map_(std::move(frame_map)), statistics_(std::move(statistics)) {}

  void new_monitor(uint16_t monitor_id) override {
    if (monitor_id != 0) {
      TAVREN_LOG_INFO(log::kClientTarget,
                      "session: the host is streaming another monitor; opening a window for it",
                      {{"monitor_id", monitor_id}});
    }
    states_.push_back(WindowSinkState{frame_map_, statistics_, monitor_id});
  }
  bool decode(uint16_t monitor_id, MonitorDecoders& decoders,
              const protocol::EncodedPacket& packet) override {
    for (auto& state : states_) {
      if (state.monitor_id == monitor_id) return decode_for_window(decoders, state, packet);
    }
    return false;
  }

 private:
  std::shared_ptr<FrameMap> frame_map_;
  std::shared_ptr<StatisticsRings> statistics_;
  std::vector<WindowSinkState> states_;
};

struct MonitorEntry {
  uint16_t monitor_id = 0;
  std::unique_ptr<MonitorDecoders> decoders;
  bool keyframe_seen = false;
};

MonitorEntry& entry_for(std::vector<MonitorEntry>& monitors, FrameSink& sink, uint16_t monitor,
                        const AvcodecDecoderOpener& platform_decoders) {
  for (auto& entry : monitors) {
    if (entry.monitor_id == monitor) return entry;
  }
  sink.new_monitor(monitor);
  monitors.push_back(MonitorEntry{monitor, std::make_unique<MonitorDecoders>(platform_decoders)});
  return monitors.back();
}

}  // namespace

std::unique_ptr<FrameSink> window_frame_sink(std::shared_ptr<FrameMap> frame_map,
                                             std::shared_ptr<StatisticsRings> statistics) {
  return std::make_unique<WindowFrameSink>(std::move(frame_map), std::move(statistics));
}

void run_decode_loop(DecodeQueue& queue, FrameSink& sink, std::atomic<uint64_t>& awaiting_keyframe,
                     const FeedbackQueue::Sender& feedback,
                     const AvcodecDecoderOpener& platform_decoders) {
  std::vector<MonitorEntry> monitors;
  std::vector<uint16_t> waiting;
  while (auto packet = queue.receive()) {
    MonitorEntry& entry = entry_for(monitors, sink, packet->monitor_id, platform_decoders);
    const bool stands_alone = intra_only(packet->codec);
    if (!stands_alone && !entry.keyframe_seen && !packet->keyframe) {
      if (std::find(waiting.begin(), waiting.end(), entry.monitor_id) == waiting.end()) {
        waiting.push_back(entry.monitor_id);
        awaiting_keyframe.fetch_add(1);
      }
      if (!feedback.send(DecodeFeedback{entry.monitor_id, packet->codec, false, true})) break;
      continue;
    }
    if (!entry.keyframe_seen) {
      TAVREN_LOG_INFO(log::kMediaPipelineTarget,
                      "decode: first keyframe for this monitor; the decoder is live",
                      {{"monitor", entry.monitor_id}});
      entry.keyframe_seen = true;
      auto found = std::find(waiting.begin(), waiting.end(), entry.monitor_id);
      if (found != waiting.end()) {
        *found = waiting.back();
        waiting.pop_back();
        awaiting_keyframe.fetch_sub(1);
      }
    }
    const bool decoded = sink.decode(entry.monitor_id, *entry.decoders, *packet);
    if (!feedback.send(DecodeFeedback{entry.monitor_id, packet->codec, decoded, false})) break;
  }
  queue.close_receiver();
}

}  // namespace tavren::media
