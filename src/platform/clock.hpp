#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tavren::platform {

// Wall and monotonic time, injectable where a timing must be tested.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
  virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
};

// The real clocks.
const Clock& system_clock();

// A monotonic clock as a callable, for the parts that take one (the media session, the
// decoders, the window sink); the running viewer gives them monotonic_now.
using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;
std::chrono::steady_clock::time_point monotonic_now();

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall_now() const override { return wall_; }
  std::chrono::steady_clock::time_point monotonic_now() const override { return monotonic_; }
  void set_wall(std::chrono::system_clock::time_point t) { wall_ = t; }
  void advance(std::chrono::nanoseconds d) {
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    monotonic_ += d;
  }

 private:
  std::chrono::system_clock::time_point wall_{};
  std::chrono::steady_clock::time_point monotonic_{};
};

// Whole seconds and nanoseconds since the Unix epoch (0 for a clock set before 1970).
int64_t unix_seconds(std::chrono::system_clock::time_point t);
uint64_t unix_nanos(std::chrono::system_clock::time_point t);
uint64_t unix_millis(std::chrono::system_clock::time_point t);

}  // namespace tavren::platform
