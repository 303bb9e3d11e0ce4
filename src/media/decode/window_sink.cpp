#include "media/decode/window_sink.hpp"

#include <chrono>

namespace tavren::media {

bool decode_for_window(MonitorDecoders& decoders, WindowSinkState& sink,
                       const protocol::EncodedPacket& packet) {
  if (sink.statistics) {
    sink.statistics->received_bytes.fetch_add(packet.data.size(), std::memory_order_relaxed);
    note_received_frame(*sink.statistics, packet.width, packet.height, packet.codec);
  }
  const protocol::StageTimings timings = packet.timings;
  const auto started = std::chrono::steady_clock::now();
  MaybeFrame frame = decode_packet(decoders, packet);
  if (!frame) return false;
  const auto elapsed = std::chrono::steady_clock::now() - started;
  if (sink.statistics) {
    sink.statistics->decoded_frames.fetch_add(1, std::memory_order_relaxed);
    const auto decode_us = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    record_decode_timing(*sink.statistics, timings, 0, decode_us, 0);
  }
  if (sink.frame_map) sink.frame_map->insert(sink.monitor_id, std::move(*frame));
  return true;
}

}  // namespace tavren::media
