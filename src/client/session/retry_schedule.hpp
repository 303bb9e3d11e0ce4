#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tavren::client {

// Exponential backoff with full jitter: retry n waits up to min(initial × factor^(n−1), max).
struct RetrySchedule {
  bool limited = false;
  uint32_t max_attempts = 0;  // only while `limited`
  uint64_t initial_ms = 250;
  uint64_t max_ms = 15000;
  double factor = 2.0;
  uint32_t attempt = 0;  // delays drawn so far
};

// The next delay for `jitter` in [0, 1] (clamped), advancing the schedule; none once a
// limited schedule is used up.
std::optional<std::chrono::milliseconds> next_retry_delay(RetrySchedule& schedule, double jitter);

// A value in [0, 1) from the wall clock's nanoseconds within the second; 0 before 1970.
double wall_clock_jitter(std::chrono::system_clock::time_point now);

}  // namespace tavren::client
