/*
 * Keeps the timing behind the window titles and the periodic diagnostics. The title and the
 * diagnostics each have their own start time and present count, so restarting one leaves the other
 * alone. Callers ask whether something is due, do the work, then report it done, which starts the
 * next period.
 */
#include "client/window/app/title_statistics.hpp"

namespace tavren::client {
namespace {

std::optional<std::chrono::duration<double>> a_second_after(TimePoint since, TimePoint now) {
  const std::chrono::duration<double> elapsed = now - since;
  // Exactly one second already counts as due.
  if (elapsed < std::chrono::seconds(1)) return std::nullopt;
  return elapsed;
}

}  // namespace

TitleAndStatistics::TitleAndStatistics(TimePoint start,
                                       std::shared_ptr<const StatisticsRings> statistics)
    : title_tick_(start),
      monitor_titles_at_(start),
      last_redraw_request_(start),
      last_diagnostics_(start) {
  // Without statistics the sampler stays empty, and has_statistics answers false.
  if (statistics) sampler_.emplace(std::move(statistics), start);
}

double TitleAndStatistics::title_fps(TimePoint now) const {
  const double seconds = std::chrono::duration<double>(now - title_tick_).count();
  // 90 presents in 1.5 seconds give 60. The test avoids dividing by zero right after a title was
  // set.
  return seconds > 0 ? double(presents_.title_presents()) / seconds : 0.0;
}

void TitleAndStatistics::show_title(AppWindow* window, const std::string& plain,
                                    const std::optional<std::string>& shown, TimePoint now) {
  if (shown) {
    if (window) window->set_title(*shown);
    title_modified_ = true;
  } else if (title_modified_) {
    // The plain title is restored once, not on each call.
    if (window) window->set_title(plain);
    title_modified_ = false;
  }
  // Count and start time restart together, so title_fps must be read before this call.
  presents_.restart_title_count();
  title_tick_ = now;
}

std::optional<std::chrono::duration<double>> TitleAndStatistics::monitor_titles_due(
    TimePoint now) const {
  return a_second_after(monitor_titles_at_, now);
}

std::optional<std::chrono::duration<double>> TitleAndStatistics::diagnostics_due(
    TimePoint now) const {
  return a_second_after(last_diagnostics_, now);
}

void TitleAndStatistics::start_diagnostics_period(TimePoint now) {
  presents_.restart_period();
  redraw_requests_ = 0;
  last_diagnostics_ = now;
}

bool TitleAndStatistics::note_scale(std::tuple<uint32_t, uint32_t, int32_t> scale) {
  // Compares with the last scale only, so a change from A to B and back to A answers true each
  // time.
  if (scale_warning_ == scale) return false;
  scale_warning_ = scale;
  return true;
}

}  // namespace tavren::client
