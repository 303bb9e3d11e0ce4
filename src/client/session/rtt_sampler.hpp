#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include "media/decode/statistics_rings.hpp"
#include "media/session/link_stats_handle.hpp"

namespace tavren::client {

inline constexpr std::chrono::milliseconds kRttSamplePeriod{500};

// Copies the carrying connection's smoothed round trip into the statistics record every
// period, from its start until it is stopped. One per attempt.
class RttSampler : public std::enable_shared_from_this<RttSampler> {
 public:
  static std::shared_ptr<RttSampler> start(asio::any_io_executor executor,
                                           std::shared_ptr<media::ConnectionSlot> slot,
                                           std::shared_ptr<media::StatisticsRings> statistics,
                                           std::chrono::milliseconds period = kRttSamplePeriod);
  // Ends the task at once, from any thread.
  void stop();
  bool running() const { return running_.load(); }

 private:
  RttSampler(asio::any_io_executor executor, std::shared_ptr<media::ConnectionSlot> slot,
             std::shared_ptr<media::StatisticsRings> statistics, std::chrono::milliseconds period);
  void sample() const;
  void schedule();

  asio::steady_timer timer_;
  std::shared_ptr<media::ConnectionSlot> slot_;
  std::shared_ptr<media::StatisticsRings> statistics_;
  std::chrono::milliseconds period_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> running_{true};
};

}  // namespace tavren::client
