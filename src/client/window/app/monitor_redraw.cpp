/*
 * Draws the waiting frame of one additional monitor into its window. The frame is taken from the
 * session's frame map by the window's monitor id, presented along with a notice that is still
 * young, and counted in the window's tally. Without a session or a waiting frame nothing is drawn
 * or logged.
 */
#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "client/window/app/session_access.hpp"
#include "client/window/app/viewer_handlers.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

std::pair<uint32_t, uint32_t> frame_size(const media::DecodedFrame& frame) {
  // Each kind of frame in the variant must have a width and a height of the same types, as
  // std::visit needs one return type.
  return std::visit([](const auto& f) { return std::pair{f.width, f.height}; }, frame);
}
uint64_t frame_pts(const media::DecodedFrame& frame) {
  return std::visit([](const auto& f) { return f.pts_ms; }, frame);
}

}  // namespace

void redraw_monitor_window(ViewerApp& app, MonitorWindow& window) {
  if (!app.session()) return;
  auto frame = take_pending_frame(*app.session()->frame_map, window.monitor_id);
  if (!frame) return;
  // The statistics and help stay in the main window; only a young notice shows here.
  std::vector<std::string> lines;
  if (auto notice = app.overlay().young_notice(app.now())) lines.push_back(std::move(*notice));
  // A missing presenter becomes an error status, so both failures share the log call below.
  const Status shown = window.presenter ? window.presenter->present_frame(*frame, lines)
                                        : Status(Error("the window has no presenter"));
  if (!shown.ok()) {
    log::error(log::kClientTarget, "present failed on an additional monitor",
               {{"monitor", window.monitor_id}, {"error", shown.error().full()}});
  } else {
    // A frame that failed to present is left out of the tally.
    window.presents.count(app.now());
  }
  if (!window.first_frame_logged) {
    window.first_frame_logged = true;
    const auto [width, height] = frame_size(*frame);
    log::info(log::kClientTarget, "session: first frame drawn on an additional monitor",
              {{"monitor", window.monitor_id},
               {"size", fmt::format("{}x{}", width, height)},
               {"pts_ms", frame_pts(*frame)}});
  }
}

}  // namespace tavren::client
