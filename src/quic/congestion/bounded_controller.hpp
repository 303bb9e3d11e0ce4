/*
 * Declares a congestion controller that owns another one and limits the window it reports. The
 * connection's hooks feed both: the inner controller gets them all, while this class keeps just an
 * acked-byte sample, a bandwidth estimate, the minimum RTT and the MTU. The limit is not stored
 * but derived from those fields whenever window() is called, so a change to one of them shows at
 * once.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "quic/cc_params.hpp"
#include "quic/congestion/congestion_controller.hpp"

namespace tavren::quic {

// Wraps a BBR controller and caps its window at a multiple of the bandwidth-delay
// product it measures itself, never below a floor.
class BoundedController final : public CongestionController {
 public:
  BoundedController(const BoundedConfig& config, Instant now, uint64_t mtu,
                    std::unique_ptr<CongestionController> inner);
  BoundedController(const BoundedController& other);
  BoundedController& operator=(const BoundedController&) = delete;

  void on_sent(Instant now, uint64_t bytes, uint64_t last_packet_number) override;
  void on_ack(Instant now, Instant sent, uint64_t bytes, bool app_limited,
              const RttEstimate& rtt) override;
  void on_end_acks(Instant now, uint64_t in_flight, bool app_limited,
                   std::optional<uint64_t> largest_acked) override;
  void on_congestion_event(Instant now, Instant sent, bool persistent,
                           uint64_t lost_bytes) override;
  void on_mtu_update(uint16_t new_mtu) override;
  uint64_t window() const override;
  // Reports the capped window, not the inner one.
  ControllerMetrics metrics() const override { return {window(), std::nullopt, std::nullopt}; }
  std::unique_ptr<CongestionController> clone() const override;
  uint64_t initial_window() const override { return inner_->initial_window(); }

  // Bytes per second; 0 means that no usable sample has closed yet.
  double bandwidth() const { return bandwidth_; }
  uint64_t floor() const;

 private:
  void close_sample(Instant now);
  std::optional<uint64_t> cap() const;
  void log_cap() const;

  ControllerRole role_;
  double floor_rate_;
  Instant sample_start_;
  Instant last_log_;
  // Overwritten from the connection's estimator at each ack; none before the first.
  std::optional<Duration> min_rtt_;
  std::unique_ptr<CongestionController> inner_;
  uint64_t sample_acked_ = 0;
  // The application-limited part of sample_acked_, not an addition to it.
  uint64_t sample_app_limited_ = 0;
  double bandwidth_ = 0.0;
  // Matters here only for the initial-window part of the floor.
  uint64_t mtu_;
  double bdp_multiple_;
  uint64_t target_queue_ms_;
};

// Makes the inner BBR controller of each connection.
using InnerFactory = ControllerFactory;

ControllerFactory bounded_factory(BoundedConfig config, InnerFactory inner);

}  // namespace tavren::quic
