/*
 * Decides whether a key event is the viewer's own or goes to the host as a scan code.
 * route_key_event first sends on keys queued in the keyboard hook, then finds the window's
 * HeldKeys; presses pass through the shortcut checks, releases go straight on. send_key both notes
 * a key and sends it, which lets release_held_keys and release_captured_keys later let go of what
 * is down. The main window, each monitor window and the capture keep separate held sets.
 */
#include "client/window/app/key_routing.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "client/input/key_mapping.hpp"
#include "client/window/app/input_capture.hpp"
#include "client/window/app/session_access.hpp"
#include "client/window/app/shortcut_actions.hpp"
#include "client/window/app/viewer_actions.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

// Captured keys are noted in captured_held and not in a window's set, so release_captured_keys
// finds them whichever window was in front.
void send_captured_keys(ViewerKeys& keys, SessionHandles* session,
                        const std::vector<CapturedKey>& taken) {
  for (const CapturedKey& key : taken) {
    send_key(session, keys.captured_held(), key.scan_code, key.pressed);
  }
}

std::string display_size(const AppWindow& window) {
  const auto display = window.current_display();
  if (!display) return "unknown";
  return size_text(uint32_t(display->right - display->left),
                   uint32_t(display->bottom - display->top));
}

void send_mapped(ViewerApp& app, HeldKeys& held, const PhysicalKey& key, bool pressed) {
  const auto code = scan_code_for_key(key, app.prefs().is_on(Pref::SwapCtrlMeta));
  // A key without a scan code is dropped: nothing is sent and nothing is noted as held.
  if (code) send_key(app.session(), held, *code, pressed);
}

bool leaves_fullscreen(const ViewerApp& app, const PhysicalKey& key) {
  return app.main_window()->is_fullscreen() && key.code == "KeyQ" && app.keys().modifiers().shift &&
         app.keys().modifiers().ctrl && app.keys().modifiers().alt;
}

void leave_every_fullscreen(ViewerApp& app) {
  log::info(log::kClientTarget, "ctrl+alt+shift+q: leaving fullscreen, releasing input capture");
  // The main window is still in full screen during this loop, so the keyboard capture outlasts it
  // and can end only with the set_fullscreen_mode call below.
  for (MonitorWindow& monitor : app.monitors()) {
    if (!monitor.window->is_fullscreen()) continue;
    log::info(log::kClientTarget, "ctrl+alt+shift+q: and this screen",
              {{"monitor", monitor.monitor_id}});
    set_input_capture(app, *monitor.window, false);
  }
  set_fullscreen_mode(app, false);
}

void toggle_main_fullscreen(ViewerApp& app) {
  const bool was = app.main_window()->is_fullscreen();
  log::info(log::kClientTarget, "f11: toggling fullscreen",
            {{"was_fullscreen", was}, {"monitor", display_size(*app.main_window())}});
  set_fullscreen_mode(app, !was);
  // Read back from the window, so the log tells what it reports after the change and not what was
  // asked for.
  const PhysicalSize inner = app.main_window()->inner_size();
  log::info(log::kClientTarget, "f11: after toggle",
            {{"now_fullscreen", app.main_window()->is_fullscreen()},
             {"inner", size_text(inner.width, inner.height)}});
}

void main_key_pressed(ViewerApp& app, WindowLibrary& loop, const PhysicalKey& key) {
  // The first match wins. Ctrl+Alt+Shift+Q counts as leaving only while the main window is in full
  // screen; otherwise it is tried as a shortcut and then sent like other keys.
  if (leaves_fullscreen(app, key)) {
    leave_every_fullscreen(app);
  } else if (const auto shortcut = shortcut_for_key(key, app.keys().modifiers())) {
    run_shortcut(app, loop, shortcut->slot, shortcut->value);
  } else if (key.code == "F11") {
    toggle_main_fullscreen(app);
  } else {
    send_mapped(app, app.keys().main_held(), key, true);
  }
}

void monitor_key_pressed(ViewerApp& app, WindowLibrary& loop, MonitorWindow& window,
                         const PhysicalKey& key) {
  if (const auto shortcut = shortcut_for_key(key, app.keys().modifiers())) {
    run_shortcut(app, loop, shortcut->slot, shortcut->value);
  } else if (key.code == "F11") {
    const bool fullscreen = !window.window->is_fullscreen();
    log::info(log::kClientTarget, "f11: toggling this screen's window",
              {{"monitor", window.monitor_id}, {"fullscreen", fullscreen}});
    // Only this window changes; the main window's menu bar and flyout are not touched, as they
    // would be through set_fullscreen_mode.
    set_input_capture(app, *window.window, fullscreen);
  } else {
    send_mapped(app, window.held_keys, key, true);
  }
}

}  // namespace

void send_key(SessionHandles* session, HeldKeys& held, uint32_t scan_code, bool pressed) {
  // A repeated press adds nothing to the set but is still sent, so several presses may be followed
  // by a single release.
  held.note(scan_code, pressed);
  send_input_event(session, protocol::InputEvent{protocol::input::Key{scan_code, pressed}});
}

bool offer_to_keyboard_hook(ViewerApp& app, WindowId window, const window_event::Key& event) {
  // Without the capture, or with the window not in front in full screen, the hook is not asked and
  // the key takes the ordinary way.
  if (!window_holds_keyboard(app, window)) return false;
  const PhysicalKey key = physical_key_from_sdl(event.scancode, event.native_scan_code);
  return app.keys().hook().offer(key, event.pressed, event.repeat, app.keys().modifiers(),
                                 app.prefs().is_on(Pref::SwapCtrlMeta));
}

void route_key_event(ViewerApp& app, WindowLibrary& loop, WindowId window,
                     const window_event::Key& event) {
  if (!app.main_window()) return;
  const PhysicalKey key = physical_key_from_sdl(event.scancode, event.native_scan_code);
  // Alt from here and Tab from the capture reach the host in the order they were pressed.
  if (const auto code = scan_code_for_key(key, app.prefs().is_on(Pref::SwapCtrlMeta))) {
    send_captured_keys(app.keys(), app.session(),
                       app.keys().hook().take_captured_keys_before(*code, event.pressed));
  } else {
    // A key without a scan code cannot be placed among the captured ones, so all of them go now.
    forward_captured_keys(app.keys(), app.session());
  }
  const bool main = window == app.main_window()->id();
  MonitorWindow* monitor = main ? nullptr : app.monitors().find(window);
  // Captured keys have been sent by now even if the event's window is unknown; only its own key is
  // dropped.
  if (!main && monitor == nullptr) return;
  HeldKeys& held = main ? app.keys().main_held() : monitor->held_keys;
  if (!event.pressed) {
    send_mapped(app, held, key, false);
  } else if (main) {
    main_key_pressed(app, loop, key);
  } else {
    monitor_key_pressed(app, loop, *monitor, key);
  }
}

void forward_captured_keys(ViewerKeys& keys, SessionHandles* session) {
  send_captured_keys(keys, session, keys.hook().take_captured_keys());
}

void release_captured_keys(ViewerKeys& keys, SessionHandles* session) {
  // take_all has already emptied the set, so the releases are sent directly and not through
  // send_key.
  for (const uint32_t code : keys.captured_held().take_all()) {
    send_input_event(session, protocol::InputEvent{protocol::input::Key{code, false}});
  }
}

void release_held_keys(ViewerApp& app, WindowId window) {
  HeldKeys* held = nullptr;
  if (app.main_window() && window == app.main_window()->id()) {
    held = &app.keys().main_held();
    // The captured set is let go with the main window's focus; a monitor window's loss releases
    // only its own keys.
    release_captured_keys(app.keys(), app.session());
  } else if (MonitorWindow* monitor = app.monitors().find(window)) {
    held = &monitor->held_keys;
  }
  if (held == nullptr) return;
  for (const uint32_t code : held->take_all()) {
    send_input_event(app, protocol::InputEvent{protocol::input::Key{code, false}});
  }
}

}  // namespace tavren::client
