#pragma once

// For a log line that a peer can make us repeat at will: the first few pass, then at most
// one an interval, which carries how many were held back since the last one. So a host
// that floods us cannot fill the console or the session log.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "env/log.hpp"

namespace tavren::log {

class RepeatLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr size_t kBurst = 5;
  static constexpr Clock::duration kInterval = std::chrono::seconds(1);

  explicit RepeatLimiter(size_t burst = kBurst, Clock::duration interval = kInterval)
      : burst_(burst), interval_(interval) {}

  // A line that may go out, and how many were held back before it.
  struct Pass {
    uint64_t held_back = 0;
  };
  // Nothing: this line is held back (and counted for the next one that passes). A clock
  // that went backwards counts as no time passed.
  std::optional<Pass> admit(Clock::time_point now);

 private:
  size_t burst_;
  Clock::duration interval_;
  size_t passed_ = 0;
  std::optional<Clock::time_point> last_pass_;
  uint64_t held_back_ = 0;
};

// `fields` with "suppressed" (the lines held back before this one) added when there were any.
std::vector<Field> with_held_back(std::vector<Field> fields, RepeatLimiter::Pass pass);

}  // namespace tavren::log
