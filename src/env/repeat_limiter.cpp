/*
 * Rations a repeated log line by a count of early passes, which is never refilled, and the time of
 * the last pass.
 */
#include "env/repeat_limiter.hpp"

#include <utility>

namespace tavren::log {

std::optional<RepeatLimiter::Pass> RepeatLimiter::admit(Clock::time_point now) {
  const bool burst_left = passed_ < burst_;
  const bool interval_over = !last_pass_ || (now >= *last_pass_ && now - *last_pass_ >= interval_);
  if (!burst_left && !interval_over) {
    ++held_back_;
    return std::nullopt;
  }
  if (burst_left) ++passed_;
  last_pass_ = now;
  return Pass{std::exchange(held_back_, 0)};
}

std::vector<Field> with_held_back(std::vector<Field> fields, RepeatLimiter::Pass pass) {
  if (pass.held_back > 0) fields.emplace_back("suppressed", pass.held_back);
  return fields;
}

}  // namespace tavren::log
