#include <algorithm>
#include <cfloat>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "client/window/app/key_routing.hpp"
#include "client/window/app/pointer_routing.hpp"
#include "client/window/app/session_access.hpp"
#include "client/window/app/viewer_handlers.hpp"
#include "env/log.hpp"
#include "protocol/overloaded.hpp"

namespace tavren::client {
namespace {

bool is_pointer_event(const WindowEvent& event) {
  return std::holds_alternative<window_event::PointerMoved>(event) ||
         std::holds_alternative<window_event::Wheel>(event) ||
         std::holds_alternative<window_event::Button>(event);
}

// The window stays and keeps its last surface: later frames are tried again.
void monitor_resized(SessionHandles* session, MonitorWindow& window, PhysicalSize size) {
  if (window.presenter) {
    if (Status resized = window.presenter->resize_surface(size.width, size.height); !resized.ok()) {
      log::error(log::kClientTarget, "resize failed on an additional monitor",
                 {{"monitor", window.monitor_id}, {"error", resized.error().full()}});
    }
  }
  if (size.width == 0 || size.height == 0) return;
  (void)send_command(session, media::RenderTarget{size.width, size.height, window.monitor_id});
}

// The keyboard capture sees a key before anything else in the viewer does.
bool taken_by_keyboard_hook(ViewerApp& app, WindowId id, const WindowEvent& event) {
  const auto* key = std::get_if<window_event::Key>(&event);
  return key != nullptr && offer_to_keyboard_hook(app, id, *key);
}

// A window that holds the input takes the desktop's combinations again when it comes back
// to the front: another viewer window in front may have taken them.
void regrab_keyboard(const ViewerKeys& keys, AppWindow& window, bool focused) {
  if (focused && window.is_fullscreen() && keys.hook().capture_on() &&
      keys.hook().windows_grab_keyboard()) {
    window.grab_keyboard(true);
  }
}

// Where the pointer went, for a move or for leaving the window (nowhere).
std::optional<std::pair<float, float>> pointer_went_to(const WindowEvent& event) {
  if (const auto* move = std::get_if<window_event::PointerMoved>(&event)) {
    return std::pair{float(move->x), float(move->y)};
  }
  if (std::holds_alternative<window_event::PointerLeft>(event)) {
    return std::pair{-FLT_MAX, -FLT_MAX};
  }
  return std::nullopt;
}

// The full-screen menu has the pointer while it is in the menu's strip or over its shown
// row, and sees every event first then.
bool taken_by_flyout(ViewerApp& app, const WindowEvent& event) {
  FlyoutMenu* menu = app.flyout().menu();
  if (menu == nullptr) return false;
  if (const auto at = pointer_went_to(event)) {
    app.flyout().set_has_pointer(menu->shows_for_pointer_at(at->first, at->second));
  }
  return app.flyout().has_pointer() && menu->offer(event);
}

void main_window_event(ViewerApp& app, WindowLibrary& loop, WindowId id, const WindowEvent& event) {
  if (taken_by_keyboard_hook(app, id, event)) return;
  if (taken_by_flyout(app, event)) return;
  std::visit(
      protocol::Overloaded{
          [&](const window_event::Resized& e) { (void)main_window_resized(app, loop, e.size); },
          [&](const window_event::CloseRequested&) { loop.exit(); },
          [&](const window_event::Focused& e) {
            app.focus().note_main_focus(e.focused);
            regrab_keyboard(app.keys(), *app.main_window(), e.focused);
            if (!e.focused) release_held_keys(app, id);
          },
          [&](const window_event::Key& e) { route_key_event(app, loop, id, e); },
          [&](const window_event::ModifiersChanged& e) { app.keys().set_modifiers(e.state); },
          [&](const window_event::PointerLeft&) { app.pointer().left(); },
          [&](const window_event::RedrawRequested&) { redraw_main_window(app, loop); },
          [&](const auto&) {
            if (is_pointer_event(event)) route_pointer_event(app, id, event);
          },
      },
      event);
}

void monitor_window_event(ViewerApp& app, WindowLibrary& loop, MonitorWindow& window,
                          const WindowEvent& event) {
  const WindowId id = window.window->id();
  if (taken_by_keyboard_hook(app, id, event)) return;
  std::visit(
      protocol::Overloaded{
          [&](const window_event::Resized& e) { monitor_resized(app.session(), window, e.size); },
          [&](const window_event::CloseRequested&) { app.monitors().close(id); },
          [&](const window_event::Focused& e) {
            window.focused = e.focused;
            app.focus().note_monitor_focus();
            window.cursor_reapply = true;
            regrab_keyboard(app.keys(), *window.window, e.focused);
            if (!e.focused) release_held_keys(app, id);
          },
          [&](const window_event::Key& e) { route_key_event(app, loop, id, e); },
          [&](const window_event::ModifiersChanged& e) { app.keys().set_modifiers(e.state); },
          [&](const window_event::PointerEntered&) { window.cursor_reapply = true; },
          [&](const window_event::RedrawRequested&) { redraw_monitor_window(app, window); },
          [&](const auto&) {
            if (is_pointer_event(event)) route_pointer_event(app, id, event);
          },
      },
      event);
}

}  // namespace

// A zero size is a minimised window: the host keeps the last size it was told, and the
// picture comes back at that size.
bool main_window_resized(ViewerApp& app, WindowLibrary& loop, PhysicalSize size) {
  if (size.width != 0 && size.height != 0 && app.picture().note_render_target(size)) {
    if (app.session()) app.session()->render_target.store(size.width, size.height);
    log::debug(log::kClientTarget, "client: window resized; telling the host its new render target",
               {{"window", fmt::format("{}x{}", size.width, size.height)}});
    (void)send_command(app, media::RenderTarget{size.width, size.height, 0});
  }
  if (!app.presenter()) return true;
  if (Status resized = app.presenter()->resize_surface(size.width, size.height); !resized.ok()) {
    // Without its surface the main window cannot show the session: it ends as on a close.
    log::error(log::kClientTarget, "resize failed: " + resized.error().full());
    loop.exit();
    return false;
  }
  return true;
}

void handle_window_event(ViewerApp& app, WindowLibrary& loop, WindowId window,
                         const WindowEvent& event) {
  if (!app.main_window()) return;
  if (window == app.main_window()->id()) {
    main_window_event(app, loop, window, event);
    return;
  }
  if (MonitorWindow* monitor = app.monitors().find(window)) {
    monitor_window_event(app, loop, *monitor, event);
  }
}

}  // namespace tavren::client
