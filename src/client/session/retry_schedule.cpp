/*
 * Computes backoff delays from a schedule the caller owns and a jitter factor, which can be drawn
 * from the wall clock. Each delay drawn advances the schedule; a refused draw leaves it unchanged.
 */
#include "client/session/retry_schedule.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavren::client {
namespace {

// Saturating: negative (or NaN) gives 0, beyond the type's range its maximum.
uint64_t to_millis(double value) {
  // The negated comparison also catches NaN, for which every ordering test is false.
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}

}  // namespace

std::optional<std::chrono::milliseconds> next_retry_delay(RetrySchedule& schedule, double jitter) {
  if (schedule.limited && schedule.attempt >= schedule.max_attempts) return std::nullopt;
  const double base = static_cast<double>(schedule.initial_ms) *
                      std::pow(schedule.factor, static_cast<double>(schedule.attempt));
  // With the defaults, attempt 3 gives 250 × 8 = 2000 ms and attempt 6 gives 16000, cut to 15000.
  // A power that overflows to infinity ends at the maximum too.
  const uint64_t capped = to_millis(std::min(base, static_cast<double>(schedule.max_ms)));
  const double j = std::isnan(jitter) ? 0.0 : std::clamp(jitter, 0.0, 1.0);
  const uint64_t delay = to_millis(j * static_cast<double>(capped));
  ++schedule.attempt;
  return std::chrono::milliseconds(
      std::min<uint64_t>(delay, std::numeric_limits<std::chrono::milliseconds::rep>::max()));
}

double wall_clock_jitter(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  if (since_epoch.count() < 0) return 0.0;
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1000000000;
  // Keeps only the part below a millisecond: 123456789 ns leaves 456789, which gives 0.456789.
  return static_cast<double>(nanos % 1000000) / 1000000.0;
}

}  // namespace tavren::client
