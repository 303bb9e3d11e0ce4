#pragma once

// The once-a-second statistics line: its window and the baselines it counts from.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/audio/jitter_buffer.hpp"
#include "media/datagram/datagram_cells.hpp"
#include "media/session/video_admission.hpp"
#include "quic/connection.hpp"

namespace tavren::media {

// What the line shows beside the window's own counts.
struct StatisticsFigures {
  // Totals since the session started; the window counts their growth.
  uint64_t frames_decoded = 0;
  uint64_t video_bytes = 0;
  uint64_t decoder_stalls = 0;
  uint64_t rung = 0;
  int64_t drift_ms = 0;
  JitterCounters jitter;
  uint64_t audio_held_ms = 0;
  uint32_t echo_rtt_ms = 0;
  size_t channel_waiting = 0;
  size_t decode_waiting = 0;
  // The connection media runs on, when there is one.
  std::shared_ptr<quic::Connection> connection;
};

// Threads: the session's strand alone; the datagram counters it reads are atomic cells.
class StatisticsWindow {
 public:
  explicit StatisticsWindow(std::shared_ptr<DatagramCounters> counters);

  void start(SessionClock::time_point now) { start_ = now; }
  // Media moved: the connection's counts go on from the new one's totals.
  void rebase(const quic::ConnectionStats& stats);
  // Logs the line and opens the next window, when a whole second has passed.
  void maybe_log(SessionClock::time_point now, const StatisticsFigures& figures);

 private:
  std::shared_ptr<DatagramCounters> counters_;
  SessionClock::time_point start_;
  uint64_t frames_decoded_ = 0;
  uint64_t video_bytes_ = 0;
  uint64_t decoder_stalls_ = 0;
  uint64_t frames_missing_ = 0;
  uint64_t frames_lost_ = 0;
  uint64_t shard_late_ = 0;
  uint64_t shards_missing_ = 0;
  uint64_t shards_expected_ = 0;
  uint64_t dg_rx_ = 0;
  uint64_t udp_rx_ = 0;
};

}  // namespace tavren::media
