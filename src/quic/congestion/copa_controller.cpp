/*
 * Sets a congestion window from the queueing delay it sees in RTT samples. on_ack filters each
 * sample into a standing and a long-term minimum, compares a target rate with the current one, and
 * moves the window up or down. on_end_acks splits the connection into rounds by packet number; a
 * round's end yields the loss fraction that tunes delta_ and lets the velocity change. on_sent
 * must therefore report packet numbers before the acks that close a round.
 */
#include "quic/congestion/copa_controller.hpp"

#include <algorithm>
#include <limits>

#include "quic/congestion/cc_arithmetic.hpp"
#include "quic/congestion/initial_window.hpp"

namespace tavren::quic {

using namespace std::chrono_literals;

CopaController::CopaController(const CopaConfig& config, uint64_t mtu)
    : cwnd_(cc::sat_mul(80, mtu)),
      mtu_(mtu),
      min_window_(cc::sat_mul(4, mtu)),
      delta_base_(config.delta),
      delta_(config.delta) {}

void CopaController::on_sent(Instant, uint64_t, uint64_t last_packet_number) {
  last_sent_packet_ = last_packet_number;
}

void CopaController::update_filters(Instant now, Duration sample, Duration srtt) {
  const Duration standing_window = srtt / 2;
  if (!standing_.since) {
    standing_ = {sample, sample, now};
  } else if (cc::elapsed(*standing_.since, now) >= standing_window) {
    // The old minimum is kept as the previous one, so a fresh window does not forget it at once;
    // it fades after one more roll-over.
    standing_ = {sample, standing_.current, now};
  } else {
    standing_.current = std::min(standing_.current, sample);
  }
  // The minimum filter rolls over once more than nine whole seconds have passed.
  if (!lowest_.since) {
    lowest_ = {sample, sample, now};
  } else if (cc::elapsed(*lowest_.since, now) >= 10s) {
    lowest_ = {sample, lowest_.current, now};
  } else {
    lowest_.current = std::min(lowest_.current, sample);
  }
}

bool CopaController::should_increase() const {
  const Duration rtt_standing = standing_.smallest();
  const Duration rtt_min = lowest_.smallest();
  // Also keeps the division below from a zero or negative queueing delay.
  if (rtt_standing <= rtt_min) return true;
  const double queue_delay = cc::seconds(rtt_standing - rtt_min);
  // With an MTU of 1200, delta 0.04 and 20 ms of queue the target is 1,500,000 bytes per second. A
  // window of 96,000 over a standing RTT of 70 ms runs at about 1,371,000, so it may grow.
  const double target_rate = (static_cast<double>(mtu_) / delta_) / queue_delay;
  const double current_rate = static_cast<double>(cwnd_) / cc::seconds(rtt_standing);
  return target_rate >= current_rate;
}

void CopaController::update_velocity(bool increase) {
  // Zero marks that no baseline exists yet; the first step after slow start goes at velocity 1.
  if (last_cwnd_ == 0) {
    last_cwnd_ = std::max(cwnd_, min_window_);
    velocity_ = 1;
    same_direction_ = 0;
    return;
  }
  if (!round_started_) return;
  const bool down = cwnd_ <= last_cwnd_;
  if (down == last_down_) {
    if (same_direction_ < std::numeric_limits<uint32_t>::max()) ++same_direction_;
    if (same_direction_ > 2) velocity_ = cc::sat_mul(velocity_, 2);
  } else {
    velocity_ = 1;
    same_direction_ = 0;
  }
  // The coming step goes against the window's recent direction, so it must not use the speed built
  // up the other way.
  if (velocity_ > 1 && increase == down) velocity_ = 1;
  last_down_ = down;
  last_cwnd_ = cwnd_;
}

void CopaController::apply_step(uint64_t bytes, bool increase) {
  const uint64_t scaled = cc::sat_mul(cc::sat_mul(bytes, velocity_), mtu_);
  // Acking 1200 bytes at velocity 2, MTU 1200, delta 0.04 and a window of 96,000 moves it by
  // 2,880,000 / 3,840 = 750 bytes.
  const uint64_t step =
      cc::to_count(static_cast<double>(scaled) / (delta_ * static_cast<double>(cwnd_)));
  cwnd_ = increase ? cc::sat_add(cwnd_, step) : cc::sat_sub(cwnd_, step);
  if (cwnd_ < min_window_) {
    cwnd_ = min_window_;
    velocity_ = 1;
  }
}

void CopaController::on_ack(Instant now, Instant sent, uint64_t bytes, bool app_limited,
                            const RttEstimate& rtt) {
  const Duration srtt = rtt.smoothed.value_or(rtt.latest);
  if (srtt <= Duration{0}) return;
  const Duration sample = cc::elapsed(sent, now);
  if (sample == Duration{0}) return;
  round_acked_ = cc::sat_add(round_acked_, bytes);
  update_filters(now, sample, srtt);
  // Application-limited acks still count for the filters and the loss fraction above, but do not
  // steer the window.
  if (app_limited) return;

  // Doubles on each such ack while the last round's loss was ten per cent or more, which lowers
  // the target rate; a cleaner round restores the base.
  delta_ = loss_fraction_ >= 0.1 ? std::min(delta_ * 2.0, 0.5) : delta_base_;
  const bool increase = should_increase();
  if (slow_start_ && increase) {
    cwnd_ = cc::sat_add(cwnd_, bytes);
    return;
  }
  update_velocity(increase);
  slow_start_ = false;
  apply_step(bytes, increase);
}

void CopaController::on_end_acks(Instant, uint64_t, bool, std::optional<uint64_t> largest_acked) {
  if (!largest_acked) return;
  if (*largest_acked < round_end_) {
    round_started_ = false;
    return;
  }
  const uint64_t total = cc::sat_add(round_acked_, round_lost_);
  loss_fraction_ = total == 0 ? 0.0 : static_cast<double>(round_lost_) / static_cast<double>(total);
  round_acked_ = 0;
  round_lost_ = 0;
  // The next round ends once this packet or a later one is acked, about one round trip on.
  round_end_ = last_sent_packet_;
  round_started_ = true;
}

void CopaController::on_congestion_event(Instant, Instant, bool persistent, uint64_t lost_bytes) {
  round_lost_ = cc::sat_add(round_lost_, lost_bytes);
  // Ordinary loss acts only through the loss fraction at the round's end.
  if (!persistent) return;
  cwnd_ = min_window_;
  velocity_ = 1;
  slow_start_ = false;
}

void CopaController::on_mtu_update(uint16_t new_mtu) {
  mtu_ = new_mtu;
  min_window_ = cc::sat_mul(4, new_mtu);
  cwnd_ = std::max(cwnd_, min_window_);
}

std::unique_ptr<CongestionController> CopaController::clone() const {
  return std::make_unique<CopaController>(*this);
}

uint64_t CopaController::initial_window() const {
  return cc::sat_mul(80, mtu_);
}

ControllerFactory copa_factory(CopaConfig config) {
  return [config](Instant, uint64_t mtu) -> std::unique_ptr<CongestionController> {
    return std::make_unique<CopaController>(config, mtu);
  };
}

}  // namespace tavren::quic
