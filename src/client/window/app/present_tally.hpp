#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "client/window/app/viewer_time.hpp"
#include "media/decode/sample_ring.hpp"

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
  std::vector<uint32_t> gap_samples_us() const { return gaps_us_.oldest_first(); }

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
    gaps_us_.add(clamped(std::chrono::duration_cast<std::chrono::microseconds>(gap).count()));
  }

  uint32_t title_presents_ = 0;
  uint32_t period_presents_ = 0;
  uint32_t max_gap_ms_ = 0;
  std::optional<TimePoint> last_;
  media::SampleRing<kGapSamples> gaps_us_;
};

}  // namespace tavren::client
