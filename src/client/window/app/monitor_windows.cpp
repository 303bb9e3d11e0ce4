/*
 * Gives host monitors other than monitor 0 windows of their own and keeps that set in step with
 * the session. open_monitor_windows copies the host's layout, closes what is no longer listed,
 * then walks the streamed monitors and hands each one that still needs a window to open_one. A
 * window joins the set only once its presenter exists too; a failure at either step is noted with
 * the time until which that monitor is left alone. The new presenters use the main presenter's
 * GPU, so nothing opens before that presenter exists.
 */
#include "client/window/app/monitor_windows.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "client/window/app/monitor_window_placement.hpp"
#include "client/window/app/viewer_handlers.hpp"
#include "client/window/icon/window_icon.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMostMonitorWindows = 3;
constexpr auto kRetryAfter = 1s;

bool listed(const std::vector<protocol::MonitorInfo>& layout, uint16_t monitor) {
  return std::any_of(layout.begin(), layout.end(),
                     [&](const protocol::MonitorInfo& m) { return m.monitor_id == monitor; });
}

// Clear of the main window where the host's layout has room for it, cascaded otherwise;
// where the system likes while the main window's place is not known.
std::optional<DesktopPoint> new_window_corner(const ViewerApp& app, const WindowLibrary& loop,
                                              const std::vector<protocol::MonitorInfo>& layout,
                                              uint16_t monitor) {
  // A missing main window and a frame that cannot be read both end as an empty corner.
  const auto main = app.main_window() ? app.main_window()->frame() : std::nullopt;
  if (!main) return std::nullopt;
  MonitorWindowPlacement placement{
      *main, {}, {}, app.initial_width(), app.initial_height(), host_side(layout, monitor)};
  for (const MonitorWindow& open : app.monitors()) {
    if (const auto frame = open.window->frame()) placement.open.push_back(frame->outer);
  }
  for (const auto& display : loop.displays()) {
    if (display) placement.displays.push_back(*display);
  }
  return place_monitor_window(placement);
}

void open_one(ViewerApp& app, WindowLibrary& loop, const std::vector<protocol::MonitorInfo>& layout,
              uint16_t monitor) {
  WindowAttributes attributes{monitor_window_title(app.title(), monitor), app.initial_width(),
                              app.initial_height(), nullptr};
  attributes.position = new_window_corner(app, loop, layout, monitor);
  auto window = loop.create_window(with_app_icon(std::move(attributes)));
  if (!window.ok()) {
    app.monitors().note_failure(monitor,
                                "session: could not open a window for an additional monitor",
                                window.error().full(), app.now() + kRetryAfter);
    return;
  }
  // The caller has checked app.presenter(), which is dereferenced here without another test.
  auto presenter =
      loop.create_presenter(**window, app.initial_width(), app.initial_height(),
                            app.presenter()->shared_gpu(), viewer_presenter_options(app));
  if (!presenter.ok()) {
    // The new window is not added to the set on this path, so a later call starts over with a
    // fresh one.
    app.monitors().note_failure(monitor,
                                "session: could not open a renderer for an additional monitor",
                                presenter.error().full(), app.now() + kRetryAfter);
    return;
  }
  log::info(log::kClientTarget, "session: showing an additional host monitor in its own window",
            {{"monitor", monitor}});
  MonitorWindow made;
  made.window = std::move(window).value();
  made.presenter = std::move(presenter).value();
  made.monitor_id = monitor;
  app.monitors().add(std::move(made));
}

}  // namespace

std::string monitor_window_title(const std::string& title, uint16_t monitor_id) {
  // Ids count from 0 and titles from 1, so monitor 1 reads "Monitor 2"; the sum is 32 bits wide,
  // so 65535 gives 65536 instead of wrapping to 0.
  return fmt::format("{} \u2014 Monitor {}", title, uint32_t{monitor_id} + 1);
}

void open_monitor_windows(ViewerApp& app, WindowLibrary& loop) {
  if (!app.session() || !app.presenter()) return;
  const std::vector<protocol::MonitorInfo> layout = app.session()->host_monitors->copy();
  // Runs before the early return and the limit below, so stale windows close even when one monitor
  // is left, and their places are free for others in the same call.
  app.monitors().close_unlisted(layout);
  const std::vector<uint16_t> streamed = app.session()->frame_map->monitors();
  if (streamed.size() < 2) return;
  for (const uint16_t monitor : streamed) {
    // Monitor 0 belongs to the main window.
    if (monitor == 0 || app.monitors().has_window(monitor) ||
        app.monitors().closed_by_user(monitor)) {
      continue;
    }
    // An empty layout gives nothing to check against, so each streamed monitor passes. Otherwise a
    // monitor that still has pictures but has left the layout would get back the window just
    // closed.
    if (!layout.empty() && !listed(layout, monitor)) continue;
    // Tested anew for each monitor because open_one grows the set. With 0 to 4 streamed and no
    // window open, 1, 2 and 3 get windows if nothing fails and 4 is warned about.
    if (app.monitors().size() >= kMostMonitorWindows) {
      app.monitors().warn_unshown(monitor);
      continue;
    }
    if (app.monitors().waiting_to_retry(monitor, app.now())) continue;
    open_one(app, loop, layout, monitor);
  }
}

void apply_monitor_pointer_visibility(MonitorWindowSet& monitors, bool painted) {
  for (MonitorWindow& window : monitors) {
    // A window already in the wanted state is touched only when it asked for the setting again;
    // that case is applied but not logged.
    if (window.cursor_hidden == painted && !window.cursor_reapply) continue;
    // Must be read before cursor_hidden is overwritten below.
    const bool changed = window.cursor_hidden != painted;
    window.cursor_reapply = false;
    window.cursor_hidden = painted;
    window.window->set_cursor_visible(!painted);
    if (changed) {
      log::info(log::kClientTarget,
                "cursor: this monitor's window follows the session's painted pointer",
                {{"monitor", window.monitor_id}, {"hidden", painted}});
    }
  }
}

}  // namespace tavren::client
