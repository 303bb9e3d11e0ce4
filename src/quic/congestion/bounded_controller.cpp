/*
 * Puts a measured ceiling over the window of another congestion controller. The event hooks reach
 * the inner controller first and unchanged, so it runs as if it were alone. on_ack also gathers
 * acked bytes into a sample, close_sample turns that into a bandwidth estimate, and cap()
 * multiplies the estimate by the minimum RTT. window() works the ceiling out afresh on each call
 * and returns the smaller of the two windows. Until an ack has brought an RTT and a usable sample
 * has closed, the inner window applies alone.
 */
#include "quic/congestion/bounded_controller.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "env/log.hpp"
#include "quic/congestion/cc_arithmetic.hpp"
#include "quic/congestion/initial_window.hpp"

namespace tavren::quic {

using namespace std::chrono_literals;

BoundedController::BoundedController(const BoundedConfig& config, Instant now, uint64_t mtu,
                                     std::unique_ptr<CongestionController> inner)
    : role_(config.role),
      floor_rate_(config.floor_rate),
      sample_start_(now),
      last_log_(now),
      inner_(std::move(inner)),
      mtu_(mtu),
      bdp_multiple_(config.bdp_multiple),
      target_queue_ms_(config.target_queue_ms) {
  // Checks the member because the parameter has already been moved from; the hooks dereference
  // inner_ without a test of their own.
  assert(inner_ && "the bounded controller needs the BBR it wraps");
}

// A unique_ptr cannot be copied, so the inner controller is cloned. The half-filled sample and its
// start time go along, and the copy measures on from there.
BoundedController::BoundedController(const BoundedController& other)
    : role_(other.role_),
      floor_rate_(other.floor_rate_),
      sample_start_(other.sample_start_),
      last_log_(other.last_log_),
      min_rtt_(other.min_rtt_),
      inner_(other.inner_->clone()),
      sample_acked_(other.sample_acked_),
      sample_app_limited_(other.sample_app_limited_),
      bandwidth_(other.bandwidth_),
      mtu_(other.mtu_),
      bdp_multiple_(other.bdp_multiple_),
      target_queue_ms_(other.target_queue_ms_) {}

void BoundedController::on_sent(Instant now, uint64_t bytes, uint64_t last_packet_number) {
  inner_->on_sent(now, bytes, last_packet_number);
}

void BoundedController::on_ack(Instant now, Instant sent, uint64_t bytes, bool app_limited,
                               const RttEstimate& rtt) {
  inner_->on_ack(now, sent, bytes, app_limited, rtt);
  min_rtt_ = rtt.min;
  sample_acked_ = cc::sat_add(sample_acked_, bytes);
  if (app_limited) sample_app_limited_ = cc::sat_add(sample_app_limited_, bytes);
  // A sample spans at least 200 ms, so close_sample never divides by zero. The log check below is
  // reached only when a sample closes.
  if (cc::elapsed(sample_start_, now) < 200ms) return;
  close_sample(now);
  if (cc::elapsed(last_log_, now) < 1s) return;
  // Moves on even when there is no estimate to log, so the next chance comes a full second later.
  last_log_ = now;
  if (bandwidth_ > 0.0) log_cap();
}

void BoundedController::close_sample(Instant now) {
  // A sender's sample is dropped once a quarter of its bytes were application-limited, as it then
  // shows what the application offered and not what the path carries. The test is strict: 250,000
  // limited bytes out of 1,000,000 already drop it.
  const bool usable = sample_acked_ > 0 && (role_ == ControllerRole::forwarder ||
                                            0.25 * static_cast<double>(sample_acked_) >
                                                static_cast<double>(sample_app_limited_));
  if (usable) {
    const double rate =
        static_cast<double>(sample_acked_) / cc::seconds(cc::elapsed(sample_start_, now));
    // The first usable sample is taken whole; averaging it with the initial 0 would halve the
    // estimate.
    if (!(bandwidth_ > 0.0)) {
      bandwidth_ = rate;
    } else if (rate > bandwidth_) {
      bandwidth_ = 0.5 * bandwidth_ + 0.5 * rate;
    } else {
      bandwidth_ = 0.875 * bandwidth_ + 0.125 * rate;
    }
  }
  // Runs for dropped samples too, so their bytes and time do not leak into the next rate.
  sample_acked_ = 0;
  sample_app_limited_ = 0;
  sample_start_ = now;
}

void BoundedController::on_end_acks(Instant now, uint64_t in_flight, bool app_limited,
                                    std::optional<uint64_t> largest_acked) {
  inner_->on_end_acks(now, in_flight, app_limited, largest_acked);
}

void BoundedController::on_congestion_event(Instant now, Instant sent, bool persistent,
                                            uint64_t lost_bytes) {
  inner_->on_congestion_event(now, sent, persistent, lost_bytes);
}

void BoundedController::on_mtu_update(uint16_t new_mtu) {
  inner_->on_mtu_update(new_mtu);
  mtu_ = new_mtu;
}

uint64_t BoundedController::floor() const {
  double headroom = 0.0;
  if (role_ == ControllerRole::forwarder) {
    headroom = min_rtt_ ? floor_rate_ * cc::seconds(*min_rtt_) : 0.0;
  } else {
    // The bytes the path carries in the queue budget: 250 ms at 10,000,000 bytes per second is
    // 2,500,000.
    headroom = static_cast<double>(target_queue_ms_) / 1000.0 * bandwidth_;
  }
  return std::max(cc::to_count(headroom), initial_window_formula(mtu_));
}

std::optional<uint64_t> BoundedController::cap() const {
  if (!min_rtt_ || !std::isfinite(bandwidth_) || !(bandwidth_ > 0.0)) return std::nullopt;
  const double bdp = bandwidth_ * cc::seconds(*min_rtt_) * bdp_multiple_;
  // The floor is at least the initial window for the MTU, so a tiny estimate or a zero RTT cannot
  // close the window.
  return cc::to_count(std::max(bdp, static_cast<double>(floor())));
}

uint64_t BoundedController::window() const {
  const uint64_t inner_window = inner_->window();
  const auto limit = cap();
  return limit ? std::min(*limit, inner_window) : inner_window;
}

void BoundedController::log_cap() const {
  const Duration rtt = min_rtt_.value_or(Duration{0});
  const auto rtt_ms = std::chrono::duration_cast<std::chrono::milliseconds>(rtt).count();
  log::info(log::kLinkTarget, "cc: the window cap and the two estimates it is a product of",
            {{"cc_mode", role_name(role_)},
             {"cc_rate_kbps", cc::to_count(8.0 * bandwidth_ / 1000.0)},
             {"cc_min_rtt_ms", static_cast<uint64_t>(rtt_ms)},
             {"cc_bdp", cc::to_count(cc::seconds(rtt) * bandwidth_)},
             {"cc_floor", floor()},
             {"cc_budget_ms", target_queue_ms_},
             {"cc_cap", cap().value_or(0)},
             {"cc_inner", inner_->window()}});
}

std::unique_ptr<CongestionController> BoundedController::clone() const {
  return std::make_unique<BoundedController>(*this);
}

ControllerFactory bounded_factory(BoundedConfig config, InnerFactory inner) {
  return [config, inner = std::move(inner)](Instant now,
                                            uint64_t mtu) -> std::unique_ptr<CongestionController> {
    return std::make_unique<BoundedController>(config, now, mtu, inner(now, mtu));
  };
}

}  // namespace tavren::quic
