/*
 * Carries out the viewer's keyboard shortcuts. run_shortcut maps a slot number to an action, some
 * of which are functions here that can also be called directly. The largest,
 * fullscreen_every_screen, gathers the host's screens and the local displays, has
 * plan_monitor_layout pair them, moves the windows accordingly and then captures keyboard and
 * pointer.
 */
#include "client/window/app/shortcut_actions.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/window/app/input_capture.hpp"
#include "client/window/app/monitor_layout_plan.hpp"
#include "client/window/app/session_access.hpp"
#include "client/window/app/viewer_actions.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

// Needs a running session; fullscreen_every_screen checks for one first.
std::vector<HostScreenPlace> host_screen_places(const ViewerApp& app) {
  std::vector<HostScreenPlace> places;
  for (const protocol::MonitorInfo& monitor : app.session()->host_monitors->copy()) {
    // The fields go in as x, id, y, not x, y, id.
    places.push_back({monitor.origin_x, monitor.monitor_id, monitor.origin_y});
  }
  return places;
}

std::vector<DisplayPlace> display_places(const WindowLibrary& loop) {
  std::vector<DisplayPlace> places;
  for (const auto& display : loop.displays()) {
    // An unreadable display keeps its slot with a default place, so positions in this list still
    // match those in loop.displays().
    places.push_back(display ? DisplayPlace{display->left, display->top} : DisplayPlace{});
  }
  return places;
}

// Monitor 0 is the main window. Null means that the monitor has no window at present.
AppWindow* window_of_monitor(ViewerApp& app, uint16_t monitor) {
  if (monitor == 0) return app.main_window().get();
  for (MonitorWindow& window : app.monitors()) {
    if (window.monitor_id == monitor) return window.window.get();
  }
  return nullptr;
}

}  // namespace

void toggle_statistics_overlay(ViewerApp& app) {
  if (!app.title_stats().has_statistics()) {
    log::warn(log::kClientTarget,
              fmt::format("ctrl+alt+n: no statistics for this session, so there is{}nothing to "
                          "show",
                          std::string(26, ' ')));
    return;
  }
  const bool on = !app.overlay().stats_visible();
  app.overlay().set_stats_visible(on);
  log::info(log::kClientTarget, "ctrl+alt+n: statistics overlay", {{"on", on}});
  // The menu's items may not be set, in which case only the overlay changes.
  if (app.menu_bar().items()) set_menu_mark(app.menu_bar().items()->network_stats, on);
}

void send_ctrl_alt_del(SessionHandles* session, std::string_view line) {
  log::info(log::kClientTarget, line);
  send_input_event(session, protocol::InputEvent{protocol::input::CtrlAltDel{}});
}

void fullscreen_every_screen(ViewerApp& app, WindowLibrary& loop) {
  if (!app.main_window()) return;
  if (!app.session()) {
    log::warn(log::kClientTarget, "ctrl+alt+f: this session never reported a monitor layout");
    return;
  }
  const std::vector<HostScreenPlace> hosts = host_screen_places(app);
  if (hosts.empty()) {
    log::warn(log::kClientTarget, "ctrl+alt+f: the host reported no monitors");
    return;
  }
  const std::vector<DisplayPlace> displays = display_places(loop);
  const std::vector<MonitorPlanEntry> plan = plan_monitor_layout(hosts, displays);
  log::info(
      log::kClientTarget, "ctrl+alt+f: fullscreen 1:1",
      {{"screens", hosts.size()}, {"displays", displays.size()}, {"plan", describe_plan(plan)}});
  std::vector<AppWindow*> placed;
  for (const MonitorPlanEntry& entry : plan) {
    AppWindow* window = window_of_monitor(app, entry.monitor_id);
    // The plan covers every reported host screen, but a screen may have no window, for instance
    // one beyond the limit on monitor windows or one the user closed.
    if (window == nullptr) continue;
    if (entry.display) {
      window->set_fullscreen_on(*entry.display);
      // Only windows that really went to a display are collected, so one left alone does not get
      // the keyboard grab below.
      placed.push_back(window);
    } else {
      log::info(log::kClientTarget,
                "ctrl+alt+f: no display left for this screen; leaving its window alone",
                {{"monitor", entry.monitor_id}});
    }
  }
  set_keyboard_capture(app, true);
  // Each of them holds the keyboard while it is in front.
  if (app.keys().hook().windows_grab_keyboard()) {
    for (AppWindow* window : placed)
      window->grab_keyboard(true);
  }
  // The pointer is confined to the main window alone, even when several windows went full screen.
  confine_pointer_or_warn(*app.main_window());
  sync_flyout(app);
}

// `value` matters to slot 2 only, and an unknown slot does nothing.
void run_shortcut(ViewerApp& app, WindowLibrary& loop, uint8_t slot, int32_t value) {
  switch (slot) {
    case 0:
      toggle_statistics_overlay(app);
      return;
    case 1:
      app.overlay().toggle_help();
      return;
    case 2:
      change_volume(app, value);
      return;
    case 3:
      toggle_mute(app);
      // The mark is read back after the toggle, so it shows the new state.
      if (app.menu_bar().items()) set_menu_mark(app.menu_bar().items()->mute, app.sound().muted());
      return;
    case 4:
      send_ctrl_alt_del(app.session(), "ctrl+alt+end: sending Ctrl+Alt+Del to the host");
      return;
    case 5:
      fullscreen_every_screen(app, loop);
      return;
    default:
      return;
  }
}

}  // namespace tavren::client
