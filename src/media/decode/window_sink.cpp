/*
 * Decodes one monitor's packets for the live window and records what that cost. Arrival is counted
 * before the decode and the timing after it, so packets that give no picture show up in the
 * received figures only. The frame map and the statistics are each optional: without one, its step
 * is skipped and the decode still runs.
 */
#include "media/decode/window_sink.hpp"

#include <chrono>

#include "env/log.hpp"

namespace tavren::media {

WindowSinkState new_window_monitor(std::shared_ptr<FrameMap> frame_map,
                                   std::shared_ptr<StatisticsRings> statistics,
                                   uint16_t monitor_id) {
  if (monitor_id != 0) {
    TAVREN_LOG_INFO(log::kClientTarget,
                    "session: the host is streaming another monitor; opening a window for it",
                    {{"monitor_id", monitor_id}});
  }
  WindowSinkState state;
  state.frame_map = std::move(frame_map);
  state.statistics = std::move(statistics);
  state.monitor_id = monitor_id;
  return state;
}

bool decode_for_window(MonitorDecoders& decoders, WindowSinkState& sink,
                       const protocol::EncodedPacket& packet) {
  if (sink.statistics) {
    sink.statistics->received_bytes.fetch_add(packet.data.size(), std::memory_order_relaxed);
    note_received_frame(*sink.statistics, packet.width, packet.height, packet.codec);
  }
  const protocol::StageTimings timings = packet.timings;
  const auto started = sink.now();
  MaybeFrame frame = decode_packet(decoders, packet);
  if (!frame) return false;
  const auto elapsed = sink.now() - started;
  if (sink.statistics) {
    sink.statistics->decoded_frames.fetch_add(1, std::memory_order_relaxed);
    // Whole microseconds, rounded down: 1,999 ns is recorded as 1.
    const auto decode_us = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    // The closing 0 means no present time is known yet, so the rings use the window's latest.
    record_decode_timing(*sink.statistics, timings, 0, decode_us, 0);
  }
  if (sink.frame_map) sink.frame_map->insert(sink.monitor_id, std::move(*frame));
  return true;
}

}  // namespace tavren::media
