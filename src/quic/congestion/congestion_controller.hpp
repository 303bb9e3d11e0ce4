#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavren::quic {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

// What a controller reads from the connection's RTT estimator.
struct RttEstimate {
  std::optional<Duration> smoothed;  // none until the estimator has one
  Duration latest{0};
  Duration min{0};
};

struct ControllerMetrics {
  uint64_t window = 0;
  std::optional<uint64_t> ssthresh;
  std::optional<uint64_t> pacing_rate;
};

// The hooks a connection drives its congestion controller with, one at a time.
class CongestionController {
 public:
  virtual ~CongestionController() = default;

  virtual void on_sent(Instant now, uint64_t bytes, uint64_t last_packet_number) = 0;
  virtual void on_ack(Instant now, Instant sent, uint64_t bytes, bool app_limited,
                      const RttEstimate& rtt) = 0;
  virtual void on_end_acks(Instant now, uint64_t in_flight, bool app_limited,
                           std::optional<uint64_t> largest_acked) = 0;
  virtual void on_congestion_event(Instant now, Instant sent, bool persistent,
                                   uint64_t lost_bytes) = 0;
  virtual void on_mtu_update(uint16_t new_mtu) = 0;
  virtual uint64_t window() const = 0;
  virtual ControllerMetrics metrics() const = 0;
  virtual std::unique_ptr<CongestionController> clone() const = 0;
  virtual uint64_t initial_window() const = 0;
};

// Makes one controller per connection from the connection's start instant and MTU.
using ControllerFactory =
    std::function<std::unique_ptr<CongestionController>(Instant now, uint64_t mtu)>;

}  // namespace tavren::quic
