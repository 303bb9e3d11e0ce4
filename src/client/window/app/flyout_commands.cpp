/*
 * Opens and closes the fly-out menu and carries out the commands chosen in it. The menu belongs to
 * fullscreen: syncing closes it outside that mode and creates it once inside. Commands are told
 * apart by number: 6 to 12 act directly, and the others go on to the preference commands, after
 * which the menu marks are synced. Preference commands save through the app's setters, and some
 * also act on the running session.
 */
#include <fmt/format.h>

#include "client/window/app/input_capture.hpp"
#include "client/window/app/session_access.hpp"
#include "client/window/app/shortcut_actions.hpp"
#include "client/window/app/viewer_actions.hpp"
#include "client/window/app/viewer_handlers.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

void play_when_unfocused(ViewerApp& app, bool ticked) {
  // The tick means "play" while the setter takes "mute", hence the negation. The cell is then read
  // back, so the restored sound and the log follow what was stored; an unset cell counts as muted.
  app.setters().set_unfocused_audio(!ticked);
  const bool plays = app.prefs().cell(Pref::MuteUnfocused) == kCellOff;
  if (plays) restore_unfocused_audio(app);
  log::info(log::kClientTarget, "audio: unfocused playback set from the fly-out, and remembered",
            {{"play_when_unfocused", plays}});
}

void screen_count(ViewerApp& app, uint16_t count) {
  // The setter can refuse the count; the refusal is only logged and nothing is returned to the
  // menu.
  if (Status set = app.setters().set_screen_count(count); set.ok()) {
    log::info(log::kClientTarget, "screen count saved; it applies from the next connect",
              {{"max_monitors", count}});
  } else {
    log::warn(log::kClientTarget, "refused that screen count", {{"error", set.error().full()}});
  }
}

void slow_when_unfocused(ViewerApp& app, bool ticked) {
  app.setters().set_throttle_unfocused(ticked);
  (void)send_command(
      app, media::FrameRateCap{ticked && !app.focus().any_focused() ? std::optional<uint32_t>(1)
                                                                    : std::nullopt});
  log::info(log::kClientTarget, "unfocused frame-rate preference saved",
            {{"throttle_unfocused", ticked}});
}

void run_preference_command(ViewerApp& app, FlyoutCommand command) {
  switch (command.code) {
    case 0:
      // Flips the current state and ignores the command's tick.
      app.overlay().set_stats_visible(!app.overlay().stats_visible());
      return;
    case 1:
      play_when_unfocused(app, command.ticked);
      return;
    case 2:
      app.setters().set_ten_bit(command.ticked);
      log::info(log::kClientTarget, "10-bit preference saved; it applies from the next connect",
                {{"ten_bit", command.ticked}});
      return;
    case 3:
      screen_count(app, command.value);
      return;
    case 4:
      app.setters().set_reduce_color(command.ticked);
      log::info(log::kClientTarget, "colour preference saved; it applies from the next connect",
                {{"reduce_color", command.ticked}});
      return;
    case 5:
      slow_when_unfocused(app, command.ticked);
      return;
    default:
      // Numbers that neither switch knows end here without effect.
      return;
  }
}

}  // namespace

void sync_flyout(ViewerApp& app) {
  const bool fullscreen = app.main_window() && app.main_window()->is_fullscreen();
  if (!fullscreen) {
    app.flyout().close();
    return;
  }
  // Repeated calls are harmless: an existing menu is kept, and without a presenter none is made
  // yet.
  if (app.flyout().menu() || !app.presenter()) return;
  auto made = FlyoutMenu::create(app.overlay().stats_visible());
  if (!made.ok()) {
    log::warn(log::kClientTarget, fmt::format("fly-out menu unavailable: {}", made.error().full()));
    // The menu is still absent after a failure, so the next call in fullscreen tries again.
    return;
  }
  app.flyout().open(std::move(made).value(), app.now());
}

void run_flyout_command(ViewerApp& app, FlyoutCommand command) {
  switch (command.code) {
    case 6:
      apply_full_resolution(app, command.ticked);
      return;
    case 7:
      toggle_ctrl_meta_swap(app, command.ticked);
      return;
    case 8:
      log::info(log::kClientTarget, "fly-out menu: leaving fullscreen");
      set_fullscreen_mode(app, false);
      return;
    case 9:
      warn_placeholder_menu_item("USB passthrough");
      return;
    case 10:
      warn_placeholder_menu_item("drive mapping");
      return;
    case 11:
      send_ctrl_alt_del(app.session(), "fly-out menu: sending Ctrl+Alt+Del to the host");
      return;
    case 12:
      type_clipboard(app, "fly-out menu");
      return;
    default:
      run_preference_command(app, command);
      // The menu bar's marks follow, as they would from its own items.
      sync_menu_marks(app);
      return;
  }
}

}  // namespace tavren::client
