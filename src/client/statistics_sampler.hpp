#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "client/link_stats.hpp"
#include "client/statistics_rings.hpp"

namespace tavren::client {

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
