#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include "client/window/app/viewer_time.hpp"

namespace tavren::client {

// A window's presents: counted for its title's frame rate and for the once-a-second
// diagnostics, with the longest gap between two presents in the diagnostics' period.
class PresentTally {
 public:
  void count(TimePoint now) {
    ++title_presents_;
    ++period_presents_;
    if (last_) {
      const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_);
      max_gap_ms_ = std::max(
          max_gap_ms_,
          uint32_t(std::clamp<int64_t>(gap.count(), 0, std::numeric_limits<uint32_t>::max())));
    }
    last_ = now;
  }

  uint32_t title_presents() const { return title_presents_; }
  uint32_t period_presents() const { return period_presents_; }
  uint32_t max_gap_ms() const { return max_gap_ms_; }

  void restart_title_count() { title_presents_ = 0; }
  void restart_period() {
    period_presents_ = 0;
    max_gap_ms_ = 0;
  }

 private:
  uint32_t title_presents_ = 0;
  uint32_t period_presents_ = 0;
  uint32_t max_gap_ms_ = 0;
  std::optional<TimePoint> last_;
};

}  // namespace tavren::client
