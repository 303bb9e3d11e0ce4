/*
 * Does the viewer's recurring work for one pass of the window loop. The clipboard is served first,
 * even with no main window; the rest needs that window. Focus changes then drive the frame-rate
 * cap and the sound, monitor titles are refreshed when due, monitor windows are opened, menu
 * clicks are applied and redraws are requested last. The app object carries the state between
 * passes, such as the last known focus and the title timings.
 */
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "client/window/app/main_window_title.hpp"
#include "client/window/app/monitor_windows.hpp"
#include "client/window/app/session_access.hpp"
#include "client/window/app/tick_diagnostics.hpp"
#include "client/window/app/viewer_actions.hpp"
#include "client/window/app/viewer_handlers.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

// Redrawn at least this often without video, so the redraw is the main window's heartbeat.
constexpr auto kRedrawPace = std::chrono::milliseconds(8);

bool any_window_focused(const ViewerApp& app) {
  return app.focus().main_focused() ||
         std::any_of(app.monitors().begin(), app.monitors().end(),
                     [](const MonitorWindow& window) { return window.focused; });
}

// The sound of a session no viewer window has the focus of: muted, or left playing.
void follow_focus_audio(ViewerApp& app, bool focused) {
  if (!app.prefs().is_on(Pref::MuteUnfocused)) {
    // With muting switched off, sound muted earlier is restored here, and otherwise the sound is
    // left alone.
    if (app.sound().unfocused_muted()) restore_unfocused_audio(app);
    return;
  }
  (void)send_command(app, media::AudioEnabled{focused});
  const auto volume = playback_volume_handle(app);
  // Both the handle and what it points to can be missing, so both are tested.
  if (volume && *volume) app.sound().follow_focus(**volume, focused);
}

// Focus moving between the viewer's own windows changes nothing; leaving them all, or coming
// back to one, does.
void follow_focus(ViewerApp& app) {
  if (!app.focus().take_changed()) return;
  const bool focused = any_window_focused(app);
  // Moving from the main window to a monitor window changes the flag but leaves the answer true,
  // so no command is sent.
  if (focused == app.focus().any_focused()) return;
  app.focus().set_any_focused(focused);
  // Losing focus caps the rate at 1 only if throttling is on; regaining it sends an empty cap.
  const bool slow = !focused && app.prefs().is_on(Pref::ThrottleUnfocused);
  (void)send_command(app, media::FrameRateCap{slow ? std::optional<uint32_t>(1) : std::nullopt});
  follow_focus_audio(app, focused);
}

// A monitor's window tells the session's state as the main one does, so that a screen
// whose picture froze says why.
void refresh_monitor_titles(ViewerApp& app) {
  const TimePoint now = app.now();
  const auto due = app.title_stats().monitor_titles_due(now);
  if (!due) return;
  const std::chrono::duration<double> elapsed = *due;
  const bool with_rate = app.prefs().is_on(Pref::FpsInTitle);
  // The suffix is the same for all the windows, so it is built once, and not at all when there are
  // none.
  const std::optional<std::string> suffix =
      app.monitors().empty() ? std::nullopt
                             : session_title_suffix(app, session_status_view(app), now);
  for (MonitorWindow& window : app.monitors()) {
    const std::string plain = monitor_window_title(app.title(), window.monitor_id);
    if (suffix) {
      // The session's state takes precedence over the rate. Without it, 120 presents in 2.0
      // seconds show as "60 fps".
      window.window->set_title(fmt::format("{} \u2014 {}", plain, *suffix));
      window.title_modified = true;
    } else if (with_rate) {
      window.window->set_title(
          fmt::format("{} \u2014 {:.0f} fps", plain,
                      double(window.presents.title_presents()) / elapsed.count()));
      // The mark lets a later pass put the plain title back once, without setting it again each
      // time.
      window.title_modified = true;
    } else if (window.title_modified) {
      window.window->set_title(plain);
      window.title_modified = false;
    }
    // Restarted whichever title was shown, so the next rate counts only presents from its own
    // interval.
    window.presents.restart_title_count();
  }
  app.title_stats().monitor_titles_set(now);
}

void apply_menu_clicks(ViewerApp& app) {
  // Takes clicks until the queue is empty, so several made since the last pass are handled
  // together.
  while (auto click = app.menu_bar().clicks().try_receive())
    handle_menu_event(app, click->id);
}

void pace_redraws(ViewerApp& app) {
  const bool has_frames = app.session() != nullptr;
  const TimePoint now = app.now();
  // Frame 0 is the one that triggers the main window; without it a redraw is still requested once
  // the pace has run out. Monitor windows get no such fallback and wait for a frame of their own.
  if ((has_frames && app.session()->frame_map->has_frame(0)) ||
      app.title_stats().redraw_overdue(now, kRedrawPace)) {
    app.title_stats().count_redraw_request(now);
    app.main_window()->request_redraw();
  }
  if (!has_frames) return;
  for (MonitorWindow& window : app.monitors()) {
    if (app.session()->frame_map->has_frame(window.monitor_id)) window.window->request_redraw();
  }
}

}  // namespace

void handle_about_to_wait(ViewerApp& app, WindowLibrary& loop) {
  if (app.clipboard()) app.clipboard()->serve();
  if (!app.main_window()) return;
  const std::shared_ptr<AppWindow> main = app.main_window();
  follow_focus(app);
  refresh_monitor_titles(app);
  // Opened after the title refresh, so new windows first get these titles in a later pass, but can
  // be redrawn in this one.
  open_monitor_windows(app, loop);
  apply_menu_clicks(app);
  apply_monitor_pointer_visibility(app.monitors(),
                                   app.session() && app.session()->host_cursor->embedded());
  log_tick_diagnostics(app);
  pace_redraws(app);
}

}  // namespace tavren::client
