#include <chrono>

#include "client/window/app/viewer_handlers.hpp"

namespace tavren::client {
namespace {

// Redrawn at least this often without video, so the redraw is the main window's heartbeat.
constexpr auto kRedrawPace = std::chrono::milliseconds(8);

void apply_menu_clicks(ViewerApp& app) {
  while (auto click = app.menu_clicks->try_receive())
    handle_menu_event(app, click->id);
}

void pace_redraws(ViewerApp& app) {
  const bool has_frames = app.session != nullptr;
  const TimePoint now = app.now();
  if ((has_frames && app.session->frame_map->has_frame(0)) ||
      now - app.last_redraw_request >= kRedrawPace) {
    app.last_redraw_request = now;
    ++app.main_redraw_requests;
    app.main_window->request_redraw();
  }
  if (!has_frames) return;
  for (MonitorWindow& window : app.monitor_windows) {
    if (app.session->frame_map->has_frame(window.monitor_id)) window.window->request_redraw();
  }
}

}  // namespace

void handle_about_to_wait(ViewerApp& app, WindowLibrary&) {
  if (app.clipboard) app.clipboard->serve();
  if (!app.main_window) return;
  apply_menu_clicks(app);
  pace_redraws(app);
}

}  // namespace tavren::client
