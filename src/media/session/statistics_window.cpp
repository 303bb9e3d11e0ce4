/*
 * Turns running totals into figures for one window and logs them as a single line once at least a
 * second has passed on the caller's clock. Some shared counters are emptied at each line, while
 * the others keep running and are compared with a baseline held here. The caller sets the window's
 * start first, then offers the current totals as often as it likes. When media moves to another
 * connection, the receive baselines have to be replaced before the next line.
 */
#include "media/session/statistics_window.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "env/log.hpp"
#include "env/log_targets.hpp"

namespace tavren::media {
namespace {

// Reading and clearing are one atomic step, so a count added meanwhile by another thread falls
// into this window or the next and is not lost.
uint64_t take(std::atomic<uint64_t>& counter) {
  return counter.exchange(0);
}

// A total below its baseline counts as no growth instead of wrapping round, and the baseline
// follows it down: from 100, a total of 30 gives 0, and a later 50 gives 20.
uint64_t increase(uint64_t now, uint64_t& baseline) {
  const uint64_t grown = now > baseline ? now - baseline : 0;
  baseline = now;
  return grown;
}

// Clamps, because a bare cast would turn 2^32 into 0.
uint32_t to_u32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

}  // namespace

StatisticsWindow::StatisticsWindow(std::shared_ptr<DatagramCounters> counters)
    : counters_(std::move(counters)) {}

void StatisticsWindow::rebase(const quic::ConnectionStats& stats) {
  dg_rx_ = stats.datagram_frames_rx;
  udp_rx_ = stats.udp_rx_datagrams;
}

void StatisticsWindow::maybe_log(SessionClock::time_point now, const StatisticsFigures& figures) {
  const auto length = now - start_;
  // Leaves before any counter is emptied or baseline moved, so a short window loses nothing.
  if (length < std::chrono::seconds(1)) return;
  const double seconds = std::chrono::duration<double>(length).count();
  const uint64_t video_bytes = increase(figures.video_bytes, video_bytes_);
  // Divides by the real length: 2,500,000 bytes over 2 s is 10.0 Mbit/s.
  const double mbit_s = static_cast<double>(video_bytes) * 8.0 / 1e6 / seconds;
  DatagramCounters& counters = *counters_;
  const uint64_t frames_gone = take(counters.frames_gone);
  uint64_t dg_rx = 0, udp_rx = 0;
  if (figures.connection) {
    const quic::ConnectionStats stats = figures.connection->stats();
    dg_rx = increase(stats.datagram_frames_rx, dg_rx_);
    udp_rx = increase(stats.udp_rx_datagrams, udp_rx_);
  }
  const uint64_t shards_missing = increase(counters.shards_missing.load(), shards_missing_);
  const uint64_t shards_expected = increase(counters.shards_expected.load(), shards_expected_);
  TAVREN_LOG_INFO(log::kMediaPipelineTarget, "client video: decoded per second",
                  {{"fps", increase(figures.frames_decoded, frames_decoded_)},
                   {"mbit_s", fmt::format("{:.1f}", mbit_s)},
                   {"rung", figures.rung},
                   {"drift_ms", figures.drift_ms},
                   {"dec_stalls", to_u32(increase(figures.decoder_stalls, decoder_stalls_))},
                   {"audio_held_ms", to_u32(figures.audio_held_ms)},
                   {"audio_concealed", figures.jitter.concealed},
                   {"audio_late", figures.jitter.late},
                   {"audio_resyncs", figures.jitter.resyncs},
                   {"echo_rtt_ms", figures.echo_rtt_ms},
                   {"shards_rx", take(counters.shards_rx)},
                   {"frames_done", take(counters.frames_done)},
                   {"frames_gone", frames_gone},
                   {"frames_missing", increase(counters.frames_missing.load(), frames_missing_)},
                   {"frames_lost", increase(counters.frames_lost.load(), frames_lost_)},
                   {"shard_late", increase(counters.shard_late.load(), shard_late_)},
                   {"shard_loss", fmt::format("{}/{}", shards_missing, shards_expected)},
                   {"msgq", figures.channel_waiting},
                   {"decq", figures.decode_waiting},
                   {"dg_rx", dg_rx},
                   {"udp_rx", udp_rx}});
  // Counts from now, so a late call makes one long window rather than several short ones.
  start_ = now;
}

}  // namespace tavren::media
