/*
 * Turns running counters into rates and raw samples into latency percentiles. A sampler remembers
 * the time and counters of its last sample; a call at least a second later divides the differences
 * by the time that really passed and makes the new values the base. Link figures, round trip and
 * picture are taken as they stand at that moment.
 */
#include "client/statistics_sampler.hpp"

#include <algorithm>
#include <cmath>

namespace tavren::client {

uint32_t sample_percentile(std::vector<uint32_t> samples, double q) {
  const size_t n = samples.size();
  if (n == 0) return 0;
  std::sort(samples.begin(), samples.end());
  const double rank = std::ceil(q * static_cast<double>(n)) - 1;
  return samples[static_cast<size_t>(std::clamp(rank, 0.0, static_cast<double>(n - 1)))];
}

LatencySummary summarize_latency(const StatisticsRings& rings) {
  LatencySummary summary;
  for (size_t i = 0; i < kStageCount; ++i)
    summary.median[i] = sample_percentile(rings.samples(static_cast<Stage>(i)), 0.5);
  summary.total_p95 = sample_percentile(rings.samples(Stage::Total), 0.95);
  return summary;
}

// rings must not be null, as its counters are read here for the first base. Counts from before
// this sampler therefore do not inflate its first sample.
StatisticsSampler::StatisticsSampler(std::shared_ptr<const StatisticsRings> rings,
                                     std::chrono::steady_clock::time_point now)
    : rings_(std::move(rings)),
      last_(now),
      decoded_at_last_(rings_->decoded_frames.load(std::memory_order_relaxed)),
      bytes_at_last_(rings_->received_bytes.load(std::memory_order_relaxed)) {}

std::optional<StatisticsSample> StatisticsSampler::sample(
    std::chrono::steady_clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - last_).count();
  // An early call changes nothing, so presents and bytes keep adding up for the next one.
  if (seconds < 1.0) return std::nullopt;
  const uint64_t decoded = rings_->decoded_frames.load(std::memory_order_relaxed);
  const uint64_t bytes = rings_->received_bytes.load(std::memory_order_relaxed);

  StatisticsSample s;
  s.presents_per_second = presents_ / seconds;
  s.decoded_per_second = static_cast<double>(decoded - decoded_at_last_) / seconds;
  s.megabits_per_second = static_cast<double>(bytes - bytes_at_last_) * 8 / 1'000'000 / seconds;
  s.round_trip_ms = static_cast<double>(rings_->round_trip_us()) / 1000;
  s.link = media::read_link_stats(*rings_);
  s.frame = rings_->latest_picture();

  last_ = now;
  // The values read above are stored, not fresh ones, so frames counted meanwhile fall into the
  // next sample.
  decoded_at_last_ = decoded;
  bytes_at_last_ = bytes;
  presents_ = 0;
  return s;
}

std::optional<StatisticsSample> sample_statistics(StatisticsSampler& sampler,
                                                  std::chrono::steady_clock::time_point now) {
  return sampler.sample(now);
}

}  // namespace tavren::client
