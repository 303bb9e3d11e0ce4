/*
 * Switches a window's full screen, pointer confinement and keyboard capture together. The capture
 * is one state in the app's keyboard hook, shared by the windows, so a window that leaves first
 * checks whether another is still in full screen. When the capture ends, key routing sends the
 * keys the hook still has and then releases those left down.
 */
#include "client/window/app/input_capture.hpp"

#include <fmt/format.h>

#include "client/window/app/key_routing.hpp"
#include "client/window/app/viewer_actions.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

// Every viewer window in full screen but `leaving`.
bool another_window_captures(const ViewerApp& app, const AppWindow& leaving) {
  // The leaving window is skipped by address because it is still in full screen when this is
  // asked: set_input_capture calls set_fullscreen(false) last.
  if (app.main_window() && app.main_window().get() != &leaving &&
      app.main_window()->is_fullscreen()) {
    return true;
  }
  for (const MonitorWindow& monitor : app.monitors()) {
    if (monitor.window.get() != &leaving && monitor.window->is_fullscreen()) return true;
  }
  return false;
}

}  // namespace

void set_input_capture(ViewerApp& app, AppWindow& window, bool on) {
  if (on) {
    window.set_fullscreen(true);
    confine_pointer_or_warn(window);
    set_keyboard_capture(app, true);
    if (app.keys().hook().windows_grab_keyboard()) window.grab_keyboard(true);
    return;
  }
  // Capture stays for the windows still in full screen.
  if (!another_window_captures(app, window)) set_keyboard_capture(app, false);
  window.grab_keyboard(false);
  (void)window.confine_pointer(false);
  window.set_fullscreen(false);
}

void set_fullscreen_mode(ViewerApp& app, bool on) {
  if (!app.main_window()) return;
  if (app.menu_bar().attached()) {
    if (Status shown = app.main_window()->show_menu_bar(!on); !shown.ok()) {
      log::warn(log::kClientTarget, fmt::format("menu bar visibility: {}", shown.error().full()));
    }
  }
  set_input_capture(app, *app.main_window(), on);
  sync_flyout(app);
}

void confine_pointer_or_warn(AppWindow& window) {
  if (Status confined = window.confine_pointer(true); !confined.ok()) {
    log::warn(log::kClientTarget, fmt::format("input capture: cursor confine unavailable ({})",
                                              confined.error().full()));
  }
}

void set_keyboard_capture(ViewerApp& app, bool on) {
  // Read before set_capture changes it: only the step from on to off sends and releases keys, and
  // switching off twice does nothing more.
  const bool was = app.keys().hook().capture_on();
  app.keys().hook().set_swap_ctrl_meta(app.prefs().is_on(Pref::SwapCtrlMeta));
  app.keys().hook().set_capture(on);
  if (on || !was) return;
  // What the capture took still reaches the host, and nothing it pressed stays down there.
  forward_captured_keys(app.keys(), app.session());
  // Must follow the forwarding, which may add presses to captured_held; released the other way
  // round, those keys would stay down.
  release_captured_keys(app.keys(), app.session());
}

bool window_holds_keyboard(const ViewerApp& app, WindowId window) {
  if (!app.keys().hook().capture_on()) return false;
  if (app.main_window() && app.main_window()->id() == window) {
    return app.focus().main_focused() && app.main_window()->is_fullscreen();
  }
  for (const MonitorWindow& monitor : app.monitors()) {
    if (monitor.window->id() == window) return monitor.focused && monitor.window->is_fullscreen();
  }
  // An id that belongs to no viewer window holds nothing.
  return false;
}

}  // namespace tavren::client
