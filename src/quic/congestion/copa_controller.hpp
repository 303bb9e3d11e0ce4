#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "quic/cc_params.hpp"
#include "quic/congestion/congestion_controller.hpp"

namespace tavren::quic {

// A delay-based controller: it steers the window towards one MTU per delta times the
// queueing delay, moving faster while the window keeps going the same way.
class CopaController final : public CongestionController {
 public:
  CopaController(const CopaConfig& config, uint64_t mtu);

  void on_sent(Instant now, uint64_t bytes, uint64_t last_packet_number) override;
  void on_ack(Instant now, Instant sent, uint64_t bytes, bool app_limited,
              const RttEstimate& rtt) override;
  void on_end_acks(Instant now, uint64_t in_flight, bool app_limited,
                   std::optional<uint64_t> largest_acked) override;
  void on_congestion_event(Instant now, Instant sent, bool persistent,
                           uint64_t lost_bytes) override;
  void on_mtu_update(uint16_t new_mtu) override;
  uint64_t window() const override { return cwnd_; }
  ControllerMetrics metrics() const override { return {cwnd_, std::nullopt, std::nullopt}; }
  std::unique_ptr<CongestionController> clone() const override;
  uint64_t initial_window() const override;

  // Read-outs for diagnostics and tests.
  uint64_t min_window() const { return min_window_; }
  uint64_t velocity() const { return velocity_; }
  double delta() const { return delta_; }
  double loss_fraction() const { return loss_fraction_; }
  bool in_slow_start() const { return slow_start_; }

 private:
  // Keeps the smallest sample of a window and the one of the window before.
  struct MinFilter {
    Duration current{0};
    Duration previous{0};
    std::optional<Instant> since;
    Duration smallest() const { return current < previous ? current : previous; }
  };

  void update_filters(Instant now, Duration sample, Duration srtt);
  bool should_increase() const;
  void update_velocity(bool increase);
  void apply_step(uint64_t bytes, bool increase);

  uint64_t cwnd_;
  uint64_t mtu_;
  uint64_t min_window_;
  double delta_base_;
  double delta_;
  uint64_t last_sent_packet_ = 0;
  uint64_t round_end_ = 0;
  uint64_t round_acked_ = 0;
  uint64_t round_lost_ = 0;
  double loss_fraction_ = 0.0;
  bool round_started_ = false;
  uint64_t velocity_ = 1;
  uint64_t last_cwnd_ = 0;
  uint32_t same_direction_ = 0;
  bool last_down_ = false;
  MinFilter standing_;
  MinFilter lowest_;
  bool slow_start_ = true;
};

ControllerFactory copa_factory(CopaConfig config);

}  // namespace tavren::quic
