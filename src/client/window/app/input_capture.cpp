#include "client/window/app/input_capture.hpp"

#include <utility>

#include <fmt/format.h>

#include "client/window/app/key_routing.hpp"
#include "client/window/app/session_access.hpp"
#include "env/log.hpp"

namespace tavren::client {

void set_input_capture(ViewerApp& app, AppWindow& window, bool on) {
  if (on) {
    window.set_fullscreen(true);
    confine_pointer_or_warn(window);
    set_keyboard_capture(app, true);
    return;
  }
  set_keyboard_capture(app, false);
  (void)window.confine_pointer(false);
  window.set_fullscreen(false);
}

void confine_pointer_or_warn(AppWindow& window) {
  if (Status confined = window.confine_pointer(true); !confined.ok()) {
    log::warn(log::kClientTarget, fmt::format("input capture: cursor confine unavailable ({})",
                                              confined.error().full()));
  }
}

void set_keyboard_capture(ViewerApp& app, bool on) {
  const bool was = std::exchange(app.keyboard_capture, on);
  if (on || !was) return;
  if (app.take_captured_keys) {
    for (const CapturedKey& key : app.take_captured_keys()) {
      if (!key.pressed) send_key(app, app.captured_held_keys, key.scan_code, false);
    }
  }
  release_captured_keys(app);
}

}  // namespace tavren::client
