#pragma once

// The session's decode thread: one decoder set per monitor, each monitor held back until
// its first keyframe, and one report per packet back to the session.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "media/decode/frame_map.hpp"
#include "media/decode/monitor_decoders.hpp"
#include "media/decode/statistics_rings.hpp"
#include "media/session/decode_queue.hpp"
#include "media/unbounded_queue.hpp"

namespace tavren::media {

struct DecodeFeedback {
  uint16_t monitor_id = 0;
  protocol::VideoCodec codec = protocol::VideoCodec::Av1;
  bool decoded = false;
  bool awaiting_keyframe = false;
  friend bool operator==(const DecodeFeedback&, const DecodeFeedback&) = default;
};
using FeedbackQueue = UnboundedQueue<DecodeFeedback>;

// What the decode thread hands packets to. Called on the decode thread only.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // A monitor's first packet arrived.
  virtual void new_monitor(uint16_t monitor_id) = 0;
  // Whether a picture came out.
  virtual bool decode(uint16_t monitor_id, MonitorDecoders& decoders,
                      const protocol::EncodedPacket& packet) = 0;
};

// The live viewer's sink: pictures into the window's frame map.
std::unique_ptr<FrameSink> window_frame_sink(std::shared_ptr<FrameMap> frame_map,
                                             std::shared_ptr<StatisticsRings> statistics);

// The thread body; returns when the queue is closed and drained, or the feedback
// receiver is gone.
// Each monitor's H.264 and HEVC decoders come from `platform_decoders`.
void run_decode_loop(DecodeQueue& queue, FrameSink& sink, std::atomic<uint64_t>& awaiting_keyframe,
                     const FeedbackQueue::Sender& feedback,
                     const AvcodecDecoderOpener& platform_decoders = no_avcodec_decoder());

}  // namespace tavren::media
