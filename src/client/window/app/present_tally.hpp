#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "client/window/app/viewer_time.hpp"

namespace tavren::client {

// A window's presents: counted for its title's frame rate and for the once-a-second
// diagnostics, with the longest gap between two presents in the diagnostics' period and the
// gaps between the last presents, its frame times.
class PresentTally {
 public:
  static constexpr size_t kGapSamples = 600;

  void count(TimePoint now) {
    ++title_presents_;
    ++period_presents_;
    if (last_) note_gap(now - *last_);
    last_ = now;
  }

  uint32_t title_presents() const { return title_presents_; }
  uint32_t period_presents() const { return period_presents_; }
  uint32_t max_gap_ms() const { return max_gap_ms_; }
  // The gaps between the last kGapSamples + 1 presents, in microseconds, oldest first.
  std::vector<uint32_t> gap_samples_us() const {
    std::vector<uint32_t> samples;
    samples.reserve(gap_count_);
    const size_t oldest = gap_count_ < kGapSamples ? 0 : next_gap_;
    for (size_t i = 0; i < gap_count_; ++i)
      samples.push_back(gaps_us_[(oldest + i) % kGapSamples]);
    return samples;
  }

  void restart_title_count() { title_presents_ = 0; }
  void restart_period() {
    period_presents_ = 0;
    max_gap_ms_ = 0;
  }

 private:
  static uint32_t clamped(int64_t count) {
    return uint32_t(std::clamp<int64_t>(count, 0, std::numeric_limits<uint32_t>::max()));
  }
  void note_gap(TimePoint::duration gap) {
    max_gap_ms_ = std::max(
        max_gap_ms_, clamped(std::chrono::duration_cast<std::chrono::milliseconds>(gap).count()));
    gaps_us_[next_gap_] =
        clamped(std::chrono::duration_cast<std::chrono::microseconds>(gap).count());
    next_gap_ = (next_gap_ + 1) % kGapSamples;
    gap_count_ = std::min(gap_count_ + 1, kGapSamples);
  }

  uint32_t title_presents_ = 0;
  uint32_t period_presents_ = 0;
  uint32_t max_gap_ms_ = 0;
  std::optional<TimePoint> last_;
  std::array<uint32_t, kGapSamples> gaps_us_{};
  size_t next_gap_ = 0;
  size_t gap_count_ = 0;
};

}  // namespace tavren::client
