#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "client/statistics_sampler.hpp"
#include "client/window/app/present_tally.hpp"
#include "client/window/app/viewer_time.hpp"
#include "client/window/system/app_window.hpp"

namespace tavren::client {

// The titles and the statistics: when the main window's title and the monitors' titles were
// last set and whether the main one carries more than its plain name, the main window's
// presents and redraw requests, the session's statistics as the overlay samples them, and the
// once-a-second diagnostics' period.
class TitleAndStatistics {
 public:
  // A live session's statistics are sampled; the demo has none.
  TitleAndStatistics(TimePoint start, std::shared_ptr<const StatisticsRings> statistics);

  PresentTally& presents() { return presents_; }
  const PresentTally& presents() const { return presents_; }
  StatisticsSampler* sampler() { return sampler_ ? &*sampler_ : nullptr; }
  bool has_statistics() const { return sampler_.has_value(); }

  // The main window's title, at most once a second.
  bool title_due(TimePoint now) const { return now - title_tick_ >= std::chrono::seconds(1); }
  // The main window's presents per second since its title was last set.
  double title_fps(TimePoint now) const;
  // Sets `shown` as the title, or the plain title again where it showed more; the title's
  // present count starts again.
  void show_title(AppWindow* window, const std::string& plain,
                  const std::optional<std::string>& shown, TimePoint now);

  // The time since the monitors' titles were set, once a second has passed.
  std::optional<std::chrono::duration<double>> monitor_titles_due(TimePoint now) const;
  void monitor_titles_set(TimePoint now) { monitor_titles_at_ = now; }

  // The main window is redrawn at least this often: true when the pace asks for a redraw.
  bool redraw_overdue(TimePoint now, std::chrono::milliseconds pace) const {
    return now - last_redraw_request_ >= pace;
  }
  void count_redraw_request(TimePoint now) {
    last_redraw_request_ = now;
    ++redraw_requests_;
  }
  uint32_t redraw_requests() const { return redraw_requests_; }

  // The length of the diagnostics' period, once a second has passed.
  std::optional<std::chrono::duration<double>> diagnostics_due(TimePoint now) const;
  // The period's counters start again.
  void start_diagnostics_period(TimePoint now);

  // True the first time the video is scaled this way: size and percentage.
  bool note_scale(std::tuple<uint32_t, uint32_t, int32_t> scale);

 private:
  TimePoint title_tick_;
  bool title_modified_ = false;
  TimePoint monitor_titles_at_;
  PresentTally presents_;
  TimePoint last_redraw_request_;
  uint32_t redraw_requests_ = 0;
  TimePoint last_diagnostics_;
  std::optional<StatisticsSampler> sampler_;
  std::optional<std::tuple<uint32_t, uint32_t, int32_t>> scale_warning_;
};

}  // namespace tavren::client
