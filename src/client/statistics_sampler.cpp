#include "client/statistics_sampler.hpp"

namespace tavren::client {

StatisticsSampler::StatisticsSampler(std::shared_ptr<const StatisticsRings> rings,
                                     std::chrono::steady_clock::time_point now)
    : rings_(std::move(rings)),
      last_(now),
      decoded_at_last_(rings_->decoded_frames()),
      bytes_at_last_(rings_->received_bytes()) {}

std::optional<StatisticsSample> StatisticsSampler::sample(
    std::chrono::steady_clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - last_).count();
  if (seconds < 1.0) return std::nullopt;
  const uint64_t decoded = rings_->decoded_frames();
  const uint64_t bytes = rings_->received_bytes();

  StatisticsSample s;
  s.presents_per_second = presents_ / seconds;
  s.decoded_per_second = static_cast<double>(decoded - decoded_at_last_) / seconds;
  s.megabits_per_second = static_cast<double>(bytes - bytes_at_last_) * 8 / 1'000'000 / seconds;
  s.round_trip_ms = static_cast<double>(rings_->round_trip_us()) / 1000;
  s.link = rings_->read_link();
  s.frame = rings_->received_frame();

  last_ = now;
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
