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

bool has_window(const ViewerApp& app, uint16_t monitor) {
  return std::any_of(app.monitor_windows.begin(), app.monitor_windows.end(),
                     [&](const MonitorWindow& w) { return w.monitor_id == monitor; });
}

bool contains(const std::vector<uint16_t>& ids, uint16_t monitor) {
  return std::find(ids.begin(), ids.end(), monitor) != ids.end();
}

bool listed(const std::vector<protocol::MonitorInfo>& layout, uint16_t monitor) {
  return std::any_of(layout.begin(), layout.end(),
                     [&](const protocol::MonitorInfo& m) { return m.monitor_id == monitor; });
}

// A monitor the host no longer lists (the layout of a new connection left it out) takes its
// window with it; it is not closed for good, and comes back should the host list it again.
void close_unlisted(ViewerApp& app, const std::vector<protocol::MonitorInfo>& layout) {
  if (layout.empty()) return;
  std::erase_if(app.monitor_windows, [&](const MonitorWindow& window) {
    if (listed(layout, window.monitor_id)) return false;
    log::info(log::kClientTarget,
              "session: closing the window of a monitor the host no longer lists",
              {{"monitor", window.monitor_id}});
    return true;
  });
}

void warn_unshown(ViewerApp& app, uint16_t monitor) {
  if (contains(app.unshown_monitors, monitor)) return;
  app.unshown_monitors.push_back(monitor);
  log::warn(log::kClientTarget,
            "session: the host is streaming more screens than this client will open windows "
            "for; the rest are decoded and not shown",
            {{"monitor", monitor}, {"showing", app.monitor_windows.size() + 1}});
}

// Logged when this monitor's failure is new or differs from the last; tried again later.
void note_failure(ViewerApp& app, uint16_t monitor, std::string_view message,
                  const std::string& error) {
  auto [entry, added] = app.monitor_open_failures.try_emplace(monitor);
  entry->second.retry_at = app.now() + kRetryAfter;
  if (!added && entry->second.error == error) return;
  entry->second.error = error;
  log::error(log::kClientTarget, message, {{"monitor", monitor}, {"error", error}});
}

// Clear of the main window where the host's layout has room for it, cascaded otherwise;
// where the system likes while the main window's place is not known.
std::optional<DesktopPoint> new_window_corner(const ViewerApp& app, const WindowLibrary& loop,
                                              const std::vector<protocol::MonitorInfo>& layout,
                                              uint16_t monitor) {
  const auto main = app.main_window ? app.main_window->frame() : std::nullopt;
  if (!main) return std::nullopt;
  MonitorWindowPlacement placement{
      *main, {}, {}, app.initial_width, app.initial_height, host_side(layout, monitor)};
  for (const MonitorWindow& open : app.monitor_windows) {
    if (const auto frame = open.window->frame()) placement.open.push_back(frame->outer);
  }
  for (const auto& display : loop.displays()) {
    if (display) placement.displays.push_back(*display);
  }
  return place_monitor_window(placement);
}

void open_one(ViewerApp& app, WindowLibrary& loop, const std::vector<protocol::MonitorInfo>& layout,
              uint16_t monitor) {
  WindowAttributes attributes{monitor_window_title(app, monitor), app.initial_width,
                              app.initial_height, nullptr};
  attributes.position = new_window_corner(app, loop, layout, monitor);
  auto window = loop.create_window(with_app_icon(std::move(attributes)));
  if (!window.ok()) {
    note_failure(app, monitor, "session: could not open a window for an additional monitor",
                 window.error().full());
    return;
  }
  auto presenter =
      loop.create_presenter(**window, app.initial_width, app.initial_height,
                            app.presenter->shared_gpu(), viewer_presenter_options(app));
  if (!presenter.ok()) {
    note_failure(app, monitor, "session: could not open a renderer for an additional monitor",
                 presenter.error().full());
    return;
  }
  app.monitor_open_failures.erase(monitor);
  std::erase(app.unshown_monitors, monitor);
  log::info(log::kClientTarget, "session: showing an additional host monitor in its own window",
            {{"monitor", monitor}});
  MonitorWindow made;
  made.window = std::move(window).value();
  made.presenter = std::move(presenter).value();
  made.monitor_id = monitor;
  app.monitor_windows.push_back(std::move(made));
}

}  // namespace

std::string monitor_window_title(const ViewerApp& app, uint16_t monitor_id) {
  return fmt::format("{} \u2014 Monitor {}", app.title, uint32_t{monitor_id} + 1);
}

void open_monitor_windows(ViewerApp& app, WindowLibrary& loop) {
  if (!app.session || !app.presenter) return;
  const std::vector<protocol::MonitorInfo> layout = app.session->host_monitors->copy();
  close_unlisted(app, layout);
  const std::vector<uint16_t> streamed = app.session->frame_map->monitors();
  if (streamed.size() < 2) return;
  for (const uint16_t monitor : streamed) {
    if (monitor == 0 || has_window(app, monitor) || contains(app.closed_monitors, monitor)) {
      continue;
    }
    if (!layout.empty() && !listed(layout, monitor)) continue;
    if (app.monitor_windows.size() >= kMostMonitorWindows) {
      warn_unshown(app, monitor);
      continue;
    }
    const auto failed = app.monitor_open_failures.find(monitor);
    if (failed != app.monitor_open_failures.end() && app.now() < failed->second.retry_at) continue;
    open_one(app, loop, layout, monitor);
  }
}

void apply_monitor_pointer_visibility(ViewerApp& app) {
  const bool painted = app.session && app.session->host_cursor->embedded();
  for (MonitorWindow& window : app.monitor_windows) {
    if (window.cursor_hidden == painted && !window.cursor_reapply) continue;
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
