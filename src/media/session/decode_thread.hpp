#pragma once

// The session's decode thread: one decoder set per monitor, each monitor held back until
// its first keyframe, and one report per packet back to the session.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "media/decode/frame_sink.hpp"
#include "media/decode/monitor_decoders.hpp"
#include "media/session/decode_queue.hpp"
#include "platform/unbounded_queue.hpp"

namespace tavren::media {

struct DecodeFeedback {
  uint16_t monitor_id = 0;
  protocol::VideoCodec codec = protocol::VideoCodec::Av1;
  bool decoded = false;
  bool awaiting_keyframe = false;
  friend bool operator==(const DecodeFeedback&, const DecodeFeedback&) = default;
};
using FeedbackQueue = UnboundedQueue<DecodeFeedback>;

enum class DecodeLoopEnd : uint8_t { Finished, OutOfMemory };

// The thread body; returns when the queue is closed and drained, or the feedback
// receiver is gone, or memory ran out (std::bad_alloc, from a decoder or the sink): the
// decoders are released and the queue closed, and the session ends with an error.
// Each monitor's H.264 and HEVC decoders come from `platform_decoders`.
DecodeLoopEnd run_decode_loop(DecodeQueue& queue, FrameSink& sink,
                              std::atomic<uint64_t>& awaiting_keyframe,
                              const FeedbackQueue::Sender& feedback,
                              const AvcodecDecoderOpener& platform_decoders = no_avcodec_decoder());

}  // namespace tavren::media
