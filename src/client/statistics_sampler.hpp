#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "media/decode/statistics_rings.hpp"
#include "media/link_stats.hpp"

namespace tavren::client {

using media::LinkStatsRecord;
using media::StatisticsRings;
using ReceivedFrame = media::StatisticsRings::LatestPicture;

// The latency stages, in the order of the rings.
using Stage = media::StatisticsRings::Ring;
inline constexpr size_t kStageCount = media::StatisticsRings::kRingCount;

// The median of every stage and the 95th percentile of the total, in microseconds.
struct LatencySummary {
  std::array<uint32_t, kStageCount> median{};
  uint32_t total_p95 = 0;

  uint32_t of(Stage stage) const { return median[static_cast<size_t>(stage)]; }
  friend bool operator==(const LatencySummary&, const LatencySummary&) = default;
};

// Nearest rank over the samples; 0 for none.
uint32_t sample_percentile(std::vector<uint32_t> samples, double q);
LatencySummary summarize_latency(const StatisticsRings& rings);

// One second's figures for the overlay.
struct StatisticsSample {
  double presents_per_second = 0;
  double decoded_per_second = 0;
  double megabits_per_second = 0;
  double round_trip_ms = 0;
  std::optional<LinkStatsRecord> link;
  std::optional<ReceivedFrame> frame;
};

// The window's once-a-second sampler of a live session's statistics.
class StatisticsSampler {
 public:
  StatisticsSampler(std::shared_ptr<const StatisticsRings> rings,
                    std::chrono::steady_clock::time_point now);

  // One main-window present since the last sample.
  void count_present() { ++presents_; }
  // Nothing until a second has passed since the last sample.
  std::optional<StatisticsSample> sample(std::chrono::steady_clock::time_point now);

 private:
  std::shared_ptr<const StatisticsRings> rings_;
  std::chrono::steady_clock::time_point last_;
  uint64_t decoded_at_last_;
  uint64_t bytes_at_last_;
  uint32_t presents_ = 0;
};

std::optional<StatisticsSample> sample_statistics(StatisticsSampler& sampler,
                                                  std::chrono::steady_clock::time_point now);

}  // namespace tavren::client
