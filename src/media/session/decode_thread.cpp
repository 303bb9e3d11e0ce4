/*
 * The body of the decode thread: it takes packets off the queue until the queue is closed and
 * drained, finds or creates the decoders of each packet's monitor, and passes the packet to the
 * sink or holds it back until decoding can begin. Each packet taken is answered with one feedback
 * record, and a failed feedback send ends the loop. The number of monitors still held back is
 * shared with the session through an atomic counter.
 */
#include "media/session/decode_thread.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "media/session/video_admission.hpp"

namespace tavren::media {
namespace {

struct MonitorEntry {
  uint16_t monitor_id = 0;
  std::unique_ptr<MonitorDecoders> decoders;
  bool keyframe_seen = false;
};

// The returned reference is good only until the next call, since adding a monitor may move the
// vector's entries. The sink hears of a new monitor before it is asked to decode for it.
MonitorEntry& entry_for(std::vector<MonitorEntry>& monitors, FrameSink& sink, uint16_t monitor,
                        const AvcodecDecoderOpener& platform_decoders) {
  for (auto& entry : monitors) {
    if (entry.monitor_id == monitor) return entry;
  }
  sink.new_monitor(monitor);
  monitors.push_back(MonitorEntry{monitor, std::make_unique<MonitorDecoders>(platform_decoders)});
  return monitors.back();
}

void decode_until_closed(DecodeQueue& queue, FrameSink& sink,
                         std::atomic<uint64_t>& awaiting_keyframe,
                         const FeedbackQueue::Sender& feedback,
                         const AvcodecDecoderOpener& platform_decoders) {
  std::vector<MonitorEntry> monitors;
  std::vector<uint16_t> waiting;
  while (auto packet = queue.receive()) {
    MonitorEntry& entry = entry_for(monitors, sink, packet->monitor_id, platform_decoders);
    const bool stands_alone = intra_only(packet->codec);
    // A packet that depends on earlier pictures is useless to a decoder that has had no keyframe.
    // Codecs whose packets stand alone skip this wait.
    if (!stands_alone && !entry.keyframe_seen && !packet->keyframe) {
      // Each monitor is counted once however many of its packets are held back; a second increment
      // would leave the counter above zero after the single decrement below.
      if (std::find(waiting.begin(), waiting.end(), entry.monitor_id) == waiting.end()) {
        waiting.push_back(entry.monitor_id);
        awaiting_keyframe.fetch_add(1);
      }
      if (!feedback.send(DecodeFeedback{entry.monitor_id, packet->codec, false, true})) break;
      sink.held_back(entry.monitor_id);
      continue;
    }
    if (!entry.keyframe_seen) {
      TAVREN_LOG_INFO(log::kMediaPipelineTarget,
                      "decode: first keyframe for this monitor; the decoder is live",
                      {{"monitor", entry.monitor_id}});
      entry.keyframe_seen = true;
      // A monitor whose first packet was decodable was never counted, so the counter drops only if
      // it is found here. The last element fills the gap, as order does not matter: with monitors
      // 1 and 2 waiting, a keyframe for 1 turns the list from 1, 2 into 2 and the counter from 2
      // into 1.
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
}

}  // namespace

DecodeLoopEnd run_decode_loop(DecodeQueue& queue, FrameSink& sink,
                              std::atomic<uint64_t>& awaiting_keyframe,
                              const FeedbackQueue::Sender& feedback,
                              const AvcodecDecoderOpener& platform_decoders) {
  DecodeLoopEnd end = DecodeLoopEnd::Finished;
  try {
    decode_until_closed(queue, sink, awaiting_keyframe, feedback, platform_decoders);
  } catch (const std::bad_alloc&) {
    end = DecodeLoopEnd::OutOfMemory;  // the decoders are gone with the unwinding
  }
  // Needed however the loop ended: from here on the session's sends answer Closed instead of
  // filling a queue that nobody reads.
  queue.close_receiver();
  if (end == DecodeLoopEnd::OutOfMemory) {
    TAVREN_LOG_ERROR(log::kMediaPipelineTarget, "decode: out of memory; the session ends");
  }
  return end;
}

}  // namespace tavren::media
