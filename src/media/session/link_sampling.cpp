/*
 * Turns running totals and one period's bytes into the figures of a link report. Growth is
 * measured against the totals stored at the previous call, which each call then replaces, so every
 * report must use the same sampler, FEC record and audio window. The payload rate and audio loss
 * are smoothed over more than one short period, while packet loss covers a single one.
 */
#include "media/session/link_sampling.hpp"

#include <algorithm>
#include <limits>

namespace tavren::media {
namespace {

// A total that went back, as when a new connection counts from zero, gives 0 instead of wrapping
// to a huge number.
uint64_t less_or_zero(uint64_t now, uint64_t before) {
  return now > before ? now - before : 0;
}

uint32_t to_u32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

protocol::BurstReport burst_since(LinkStats& stats, FecStats& previous) {
  const LinkStatsRecord copy = read_link_stats(stats);
  const uint32_t run = take_longest_run(stats);
  protocol::BurstReport burst{
      run, to_u32(less_or_zero(copy.fec.shards_missing, previous.shards_missing)),
      to_u32(less_or_zero(copy.fec.shards_expected, previous.shards_expected)),
      to_u32(less_or_zero(copy.fec.frames_abandoned, previous.frames_abandoned))};
  // The next report counts from here; without this the same missing shards would be reported
  // again.
  previous = copy.fec;
  return burst;
}

// Gathers periods until they span at least 100 ms, and repeats the last rate (0 at first) until
// then, so very short periods do not make it jump. For example, 5000 bytes in 40 ms return the old
// rate; 7500 more in 60 ms make 12500 bytes in 0.1 s, which is 1000 kbps.
uint32_t payload_rate(LinkSampler& sampler, uint64_t bytes, std::chrono::nanoseconds since_last) {
  sampler.window_bytes =
      bytes > UINT64_MAX - sampler.window_bytes ? UINT64_MAX : sampler.window_bytes + bytes;
  sampler.window_time += since_last;
  if (sampler.window_time < std::chrono::milliseconds(100)) return sampler.last_rate_kbps;
  const double seconds =
      std::max(std::chrono::duration<double>(sampler.window_time).count(), 0.001);
  const double kbps = static_cast<double>(sampler.window_bytes) * 8.0 / 1000.0 / seconds;
  sampler.last_rate_kbps =
      static_cast<uint32_t>(std::clamp(kbps, 0.0, double{std::numeric_limits<uint32_t>::max()}));
  sampler.window_bytes = 0;
  sampler.window_time = {};
  return sampler.last_rate_kbps;
}

std::optional<ConnectionFigures> current_figures(const LinkStatsHandle& handle) {
  // The reader function wins over the slot when both are set.
  if (handle.read_figures) return handle.read_figures();
  return handle.slot ? handle.slot->figures() : std::nullopt;
}

}  // namespace

protocol::LinkReport sample_link(LinkStatsHandle& handle, LinkSampler& sampler,
                                 FecStats& previous_fec, bool datagram_video,
                                 uint64_t payload_bytes, std::chrono::nanoseconds since_last) {
  protocol::LinkReport report;
  if (datagram_video && handle.stats)
    report.burst_reported = burst_since(*handle.stats, previous_fec);
  const uint32_t rate = payload_rate(sampler, payload_bytes, since_last);
  report.goodput_kbps = rate;
  report.received_kbps = rate;
  report.interval_ms = to_u32(static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_last).count()));
  report.bytes = payload_bytes;
  const ConnectionFigures figures = current_figures(handle).value_or(ConnectionFigures{});
  report.rtt_ms = to_u32(static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(figures.rtt).count()));
  const uint64_t sent = less_or_zero(figures.packets_sent, sampler.previous.packets_sent);
  const uint64_t lost = less_or_zero(figures.packets_lost, sampler.previous.packets_lost);
  // With fewer than 100 packets sent, the loss keeps its default, as a few packets say little; 3
  // lost of 150 gives 0.02. The cap is needed because packets lost in this period may have been
  // sent in an earlier one.
  if (sent >= 100) {
    report.loss = std::min(1.0f, static_cast<float>(lost) / static_cast<float>(sent));
  }
  // Done even when too few packets were sent, so those are not carried into the next period.
  sampler.previous = figures;
  return report;
}

uint8_t audio_loss_percent(AudioLossWindow& window, const JitterCounters& counters) {
  const uint64_t lost = less_or_zero(counters.concealed, window.concealed);
  const uint64_t received = less_or_zero(counters.inserted, window.inserted);
  window.concealed = counters.concealed;
  window.inserted = counters.inserted;
  // Overwrites the oldest of the eight slots once the ring is full.
  window.slots[window.next] = {lost, lost + received};
  window.next = (window.next + 1) % window.slots.size();
  uint64_t total = 0, lost_sum = 0;
  for (const auto& [slot_lost, slot_total] : window.slots) {
    lost_sum += slot_lost;
    total += slot_total;
  }
  if (total == 0) return 0;
  // Rounds up so that slight loss still shows: 1 lost of 400 gives (100 + 399) / 400 = 1, not 0.
  const uint64_t percent = (lost_sum * 100 + total - 1) / total;
  return static_cast<uint8_t>(std::min<uint64_t>(percent, 100));
}

}  // namespace tavren::media
