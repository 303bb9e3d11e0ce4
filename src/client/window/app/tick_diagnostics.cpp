/*
 * Writes the periodic log lines about presents, frame times, pointer positions and warps.
 * log_tick_diagnostics may be called on every tick: it returns at once until a second has passed,
 * then logs each group and restarts the counters. The order matters, since each counter has to be
 * logged before it is cleared, and the main window's counters are cleared last, together with the
 * start of the new period.
 */
#include "client/window/app/tick_diagnostics.hpp"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "client/input/pointer_stats.hpp"
#include "client/statistics_sampler.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

// Built once and shared by the messages below, which insert it in the middle of their text.
const std::string& blanks() {
  static const std::string run(22, ' ');
  return run;
}

void log_window_rates(const TitleAndStatistics& main, const MonitorWindowSet& monitors,
                      double seconds) {
  // With no additional monitor the line is left out altogether, the main window's own numbers
  // included.
  if (monitors.empty()) return;
  std::string extra;
  for (const MonitorWindow& window : monitors) {
    if (!extra.empty()) extra += ' ';
    // Two windows give, for example, "m1:60 gap17ms m2:58 gap21ms": presents in the period, then
    // the longest gap between two of them.
    extra += fmt::format("m{}:{} gap{}ms", window.monitor_id, window.presents.period_presents(),
                         window.presents.max_gap_ms());
  }
  log::info(log::kClientTarget,
            fmt::format("client: window rates (presents per additional monitor, and the "
                        "session{}window's own redraws)",
                        blanks()),
            {{"primary_redraws", main.redraw_requests()},
             {"m0_presents", main.presents().period_presents()},
             {"m0_gap_ms", main.presents().max_gap_ms()},
             {"secs", fmt::format("{:.2f}", seconds)},
             {"extra", extra}});
}

// What a frame of the main window takes on screen, the demo's as a session's: the middle and
// the 95th percentile of the gaps between its last presents.
void log_frame_time(const PresentTally& presents) {
  // These samples are not cleared with the period. They reach back up to 600 gaps, so at 60
  // presents a second they cover about ten seconds, not one.
  const std::vector<uint32_t> gaps = presents.gap_samples_us();
  // The first present has none before it, so there is no gap until the second.
  if (gaps.empty()) return;
  const auto at = [&](double q) {
    // Samples are in microseconds: 16667 is printed as "16.7".
    return fmt::format("{:.1f}", double(sample_percentile(gaps, q)) / 1000.0);
  };
  log::debug(log::kClientTarget,
             "client: frame time, from one present of the main window to the next",
             {{"p50_ms", at(0.5)}, {"p95_ms", at(0.95)}, {"frames", gaps.size()}});
}

void log_pointer_positions(const ViewerPointer& pointer) {
  if (pointer.stats().empty()) return;
  log::info(log::kClientTarget,
            fmt::format("client: pointer positions this client sent (normalized 0..65535; a "
                        "still{}hand should spread by ~0)",
                        blanks()),
            {{"sent", describe_pointer_stats(pointer.stats())}});
}

void log_warps(WarpStats& warps) {
  // Silent while nothing happened in the period.
  if (warps.fired == 0 && warps.declined == 0 && warps.swallowed == 0) return;
  log::info(log::kClientTarget,
            fmt::format("cursor: warps (fired = this client moved the real pointer; declined = "
                        "a warp{}the window was not entitled to act on; swallowed = a genuine "
                        "mouse movement{}dropped as the echo of one)",
                        blanks(), blanks()),
            {{"fired", warps.fired},
             {"declined", warps.declined},
             {"swallowed", warps.swallowed},
             {"max_jump_px", fmt::format("{:.1f}", warps.max_jump_px)}});
  // `warps` is the pointer's own record, not a copy, so clearing it here starts the next period's
  // count.
  warps.fired = 0;
  warps.declined = 0;
  warps.swallowed = 0;
  warps.max_jump_px = 0;
}

}  // namespace

void log_tick_diagnostics(ViewerApp& app) {
  const TimePoint now = app.now();
  const auto due = app.title_stats().diagnostics_due(now);
  if (!due) return;
  // The time that really passed, which can be more than a second when ticks come late; it is
  // logged so that the counts can be read as rates.
  const std::chrono::duration<double> elapsed = *due;
  log_window_rates(app.title_stats(), app.monitors(), elapsed.count());
  log_frame_time(app.title_stats().presents());
  log_pointer_positions(app.pointer());
  app.pointer().clear_stats();
  log_warps(app.pointer().cursor().warps);
  // Only the additional windows are reset here; the main window's tally is restarted by
  // start_diagnostics_period below.
  for (MonitorWindow& window : app.monitors())
    window.presents.restart_period();
  app.title_stats().start_diagnostics_period(now);
}

}  // namespace tavren::client
