#include "client/input/pointer_history.hpp"

#include <algorithm>
#include <cstdlib>

namespace tavren::client {
namespace {

using namespace std::chrono_literals;

// A report this close to a sent position, on both axes, is its echo.
constexpr int kEchoReach = 256;
// A report this soon after the last sent position may still be on its way back.
constexpr auto kInFlight = 250ms;
constexpr auto kShortestRetention = 750ms;
constexpr auto kLongestRetention = 5s;

}  // namespace

void PointerHistory::prune(Clock::time_point now) {
  const Clock::duration retention =
      std::clamp<Clock::duration>(3 * echo_window_, kShortestRetention, kLongestRetention);
  while (!samples_.empty() && now - samples_.front().time > retention)
    samples_.pop_front();
}

void PointerHistory::append(Clock::time_point now, uint16_t x, uint16_t y) {
  if (samples_.size() >= kMaxSamples) samples_.pop_front();
  samples_.push_back({now, x, y});
}

void PointerHistory::push(Clock::time_point now, uint16_t x, uint16_t y) {
  prune(now);
  append(now, x, y);
}

bool PointerHistory::explain(Clock::time_point now, uint16_t x, uint16_t y) {
  prune(now);
  const auto near = std::find_if(samples_.begin(), samples_.end(), [&](const Sample& sample) {
    return std::abs(int(sample.x) - int(x)) <= kEchoReach &&
           std::abs(int(sample.y) - int(y)) <= kEchoReach;
  });
  if (near != samples_.end()) {
    const Clock::duration age = now - near->time;
    if (age > echo_window_) {
      echo_window_ = age;
    } else {
      echo_window_ = std::chrono::duration_cast<Clock::duration>(echo_window_ * 0.98);
    }
    return true;
  }
  if (!samples_.empty() && now - samples_.back().time < kInFlight) return true;
  append(now, x, y);
  return false;
}

}  // namespace tavren::client
