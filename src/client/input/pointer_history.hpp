#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace tavren::client {

// The positions this viewer sent the host from the main window, recent enough to explain a
// position the host reports back: an echo of our own move, or a move the host made itself.
class PointerHistory {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxSamples = 4096;

  // Prunes, then records a position sent to the host; the oldest goes when 4096 are kept.
  void push(Clock::time_point now, uint16_t x, uint16_t y);
  // Whether a position the host reported is explained by what was sent. An unexplained one
  // is recorded, so that the same report again is explained.
  bool explain(Clock::time_point now, uint16_t x, uint16_t y);
  // Forgets samples older than three echo windows (between 0.75 and 5 seconds).
  void prune(Clock::time_point now);

  // How long the host takes to report our own moves back, as seen so far.
  Clock::duration echo_window() const { return echo_window_; }
  size_t size() const { return samples_.size(); }

 private:
  struct Sample {
    Clock::time_point time;
    uint16_t x = 0;
    uint16_t y = 0;
  };
  void append(Clock::time_point now, uint16_t x, uint16_t y);

  std::deque<Sample> samples_;
  Clock::duration echo_window_{0};
};

}  // namespace tavren::client
