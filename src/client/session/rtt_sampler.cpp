/*
 * Publishes a connection's round-trip time to the statistics once per period until stopped.
 * Sampling and rearming alternate through the timer, and each pending handler holds a shared
 * pointer, so the sampler lives on without its creator until the chain ends.
 */
#include "client/session/rtt_sampler.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <asio/post.hpp>

namespace tavren::client {

RttSampler::RttSampler(asio::any_io_executor executor, std::shared_ptr<media::ConnectionSlot> slot,
                       std::shared_ptr<media::StatisticsRings> statistics,
                       std::chrono::milliseconds period)
    : timer_(std::move(executor)),
      slot_(std::move(slot)),
      statistics_(std::move(statistics)),
      period_(period) {}

std::shared_ptr<RttSampler> RttSampler::start(asio::any_io_executor executor,
                                              std::shared_ptr<media::ConnectionSlot> slot,
                                              std::shared_ptr<media::StatisticsRings> statistics,
                                              std::chrono::milliseconds period) {
  std::shared_ptr<RttSampler> sampler(
      new RttSampler(executor, std::move(slot), std::move(statistics), period));
  // Posted so that the first sample and the timer run on the executor, whichever thread calls
  // start.
  asio::post(executor, [sampler] {
    sampler->sample();
    sampler->schedule();
  });
  return sampler;
}

void RttSampler::sample() const {
  if (stopped_) return;
  // The connection's counters are read on its own executor.
  slot_->read_figures([self = shared_from_this()](const media::ConnectionFigures& figures) {
    // Checked again because stop may come between the request for the figures and their delivery.
    if (self->stopped_) return;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(figures.rtt).count();
    // A round trip of 25 ms is stored as 25000; negative values become 0, and those beyond 32 bits
    // the maximum.
    self->statistics_->set_round_trip_us(static_cast<uint32_t>(
        std::clamp<int64_t>(micros, 0, std::numeric_limits<uint32_t>::max())));
  });
}

void RttSampler::schedule() {
  // Not rearming lets go of the timer chain's hold on the sampler. The running flag falls here
  // rather than in stop, so it outlasts the stop request until this point.
  if (stopped_) {
    running_ = false;
    return;
  }
  timer_.expires_after(period_);
  // The error code can be ignored: a cancelled wait lands here too, and the stopped flag then ends
  // the chain.
  timer_.async_wait([self = shared_from_this()](const std::error_code&) {
    self->sample();
    self->schedule();
  });
}

void RttSampler::stop() {
  stopped_ = true;
  // The timer must not be used from two threads at once, so the cancel goes through its executor.
  // If the wait has already expired, the flag set above does the work.
  asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
}

}  // namespace tavren::client
