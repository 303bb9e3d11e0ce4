/*
 * Turns a click on a menu item, known by its id, into the matching action, and keeps the menu's
 * marks in step with the state they stand for. handle_menu_event compares the id with the fixed
 * items and falls back to the frame-rate and screen-count lists. Several toggles store the flipped
 * preference, read it back and mark the item from what they read, while sync_menu_marks sets the
 * marks in one go. Both entry points stop when there are no menu items, and the helpers rely on
 * that check.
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

bool is(const MenuItem& item, const std::string& id) {
  return item.id() == id;
}

void mark_frame_rates(ViewerApp& app) {
  // Goes over the whole list, so that choosing a new rate also clears the mark of the old one. The
  // menu items must exist, as the pointer is not checked here.
  const uint32_t marked = marked_frame_rate(app.prefs());
  for (const auto& rate : app.menu_bar().items()->frame_rates)
    set_menu_mark(rate.item, rate.fps == marked);
}

void mark_screen_counts(ViewerApp& app) {
  const uint16_t marked = marked_screen_count(app.prefs());
  for (const auto& count : app.menu_bar().items()->screen_counts)
    set_menu_mark(count.item, count.count == marked);
}

bool pref_on(const ViewerApp& app, Pref pref) {
  // Compares with kCellOn, so a preference that was never set reads as off. FullResolution and
  // MuteUnfocused are compared with kCellOff instead, because unset counts as on for them.
  return app.prefs().cell(pref) == kCellOn;
}

void full_screen(ViewerApp& app) {
  // Without a main window this is false, so the toggle asks for full screen.
  const bool was = app.main_window() && app.main_window()->is_fullscreen();
  log::info(log::kClientTarget, "menu: toggling fullscreen", {{"was_fullscreen", was}});
  set_fullscreen_mode(app, !was);
  // Asked again instead of taken to be the opposite of `was`, so the log shows what the window
  // reports right after the call.
  const bool now = app.main_window() && app.main_window()->is_fullscreen();
  const PhysicalSize inner = app.main_window() ? app.main_window()->inner_size() : PhysicalSize{};
  log::info(log::kClientTarget, "menu: after toggle",
            {{"now_fullscreen", now}, {"inner", size_text(inner.width, inner.height)}});
}

void frame_rate(ViewerApp& app, uint32_t fps) {
  if (Status set = app.setters().set_frame_rate_cap(fps); set.ok()) {
    log::info(log::kClientTarget,
              "menu: frame-rate cap set and saved; it applies on the next connect", {{"fps", fps}});
  } else {
    log::warn(log::kClientTarget, "menu: refused that frame rate", {{"error", set.error().full()}});
  }
  // Runs after a refusal too, so that the mark goes back to the rate the preferences give.
  mark_frame_rates(app);
}

void screen_count(ViewerApp& app, uint16_t count) {
  if (Status set = app.setters().set_screen_count(count); set.ok()) {
    log::info(log::kClientTarget,
              "menu: screen count set and saved; it applies on the next connect",
              {{"max_monitors", count}});
  } else {
    log::warn(log::kClientTarget, "menu: refused that screen count",
              {{"error", set.error().full()}});
  }
  // As with the frame rates, the marks follow the preferences whether the setter accepted the
  // count or not.
  mark_screen_counts(app);
}

// Sends a command at once, where the frame-rate cap above waits for the next connect. Turned on
// while no window has the focus, it sends a cap of 1; turned off, or on with a focused window, it
// sends an empty cap.
void throttle_unfocused(ViewerApp& app, const MenuItem& item) {
  app.setters().set_throttle_unfocused(!pref_on(app, Pref::ThrottleUnfocused));
  // Read back after the setter, so that the mark, the cap and the log follow the stored value and
  // not the one asked for.
  const bool on = pref_on(app, Pref::ThrottleUnfocused);
  set_menu_mark(item, on);
  (void)send_command(
      app, media::FrameRateCap{on && !app.focus().any_focused() ? std::optional<uint32_t>(1)
                                                                : std::nullopt});
  log::info(log::kClientTarget, "unfocused frame-rate preference saved",
            {{"throttle_unfocused", on}});
}

void reduce_color(ViewerApp& app, const MenuItem& item) {
  // pref_on reads an unset preference as off, so the first click asks for on.
  app.setters().set_reduce_color(!pref_on(app, Pref::ReduceColor));
  const bool on = pref_on(app, Pref::ReduceColor);
  set_menu_mark(item, on);
  log::info(log::kClientTarget, "colour preference saved; it applies from the next connect",
            {{"reduce_color", on}});
}

void ten_bit(ViewerApp& app, const MenuItem& item) {
  app.setters().set_ten_bit(!pref_on(app, Pref::TenBit));
  const bool on = pref_on(app, Pref::TenBit);
  set_menu_mark(item, on);
  log::info(log::kClientTarget, "10-bit preference saved; it applies from the next connect",
            {{"ten_bit", on}});
}

void fps_in_title(ViewerApp& app) {
  app.setters().set_fps_in_title(!pref_on(app, Pref::FpsInTitle));
  log::info(log::kClientTarget, "menu: frame rate in the title bar; it applies within a second",
            {{"on", pref_on(app, Pref::FpsInTitle)}});
}

// Unset counts as muting, so the first click lets the sound play.
void play_when_unfocused(ViewerApp& app, const MenuItem& item) {
  // The preference is about muting and the item about playing, so they are opposites: a cell equal
  // to kCellOff means that the sound plays and the item is marked.
  const bool was_off = app.prefs().cell(Pref::MuteUnfocused) == kCellOff;
  app.setters().set_unfocused_audio(was_off);
  const bool plays = app.prefs().cell(Pref::MuteUnfocused) == kCellOff;
  set_menu_mark(item, plays);
  // Called only when the cell read back says that the sound plays; the other direction needs no
  // such call here.
  if (plays) restore_unfocused_audio(app);
  log::info(log::kClientTarget, "audio: unfocused playback set from the menu, and remembered",
            {{"play_when_unfocused", plays}});
}

// Looks for the id among the frame rates and then the screen counts, acts on the first match and
// returns whether there was one. The caller must have checked that the menu items exist.
bool handle_list_item(ViewerApp& app, const std::string& id) {
  for (const auto& rate : app.menu_bar().items()->frame_rates) {
    if (is(rate.item, id)) {
      frame_rate(app, rate.fps);
      return true;
    }
  }
  for (const auto& count : app.menu_bar().items()->screen_counts) {
    if (is(count.item, id)) {
      screen_count(app, count.count);
      return true;
    }
  }
  return false;
}

}  // namespace

void handle_menu_event(ViewerApp& app, const std::string& id) {
  if (!app.menu_bar().items()) return;
  const ViewerMenuItems& items = *app.menu_bar().items();
  if (is(items.network_stats, id)) {
    // Takes the item's own check mark as the wanted state, where other toggles flip a stored
    // value, so the mark has to be the new one by the time the event arrives.
    app.overlay().set_stats_visible(items.network_stats.is_checked());
  } else if (is(items.full_screen, id)) {
    full_screen(app);
  } else if (is(items.volume_up, id)) {
    change_volume(app, 10);
  } else if (is(items.volume_down, id)) {
    change_volume(app, -10);
  } else if (is(items.mute, id)) {
    toggle_mute(app);
    // Taken from the sound after the toggle, so the mark cannot drift from the real mute state.
    set_menu_mark(items.mute, app.sound().muted());
  } else if (is(items.throttle_unfocused, id)) {
    throttle_unfocused(app, items.throttle_unfocused);
  } else if (is(items.full_resolution, id)) {
    // Unset counts as on, so the first click turns it off.
    apply_full_resolution(app, app.prefs().cell(Pref::FullResolution) == kCellOff);
  } else if (is(items.swap_ctrl_meta, id)) {
    toggle_ctrl_meta_swap(app, !pref_on(app, Pref::SwapCtrlMeta));
  } else if (is(items.fps_in_title, id)) {
    fps_in_title(app);
  } else if (is(items.reduce_color, id)) {
    reduce_color(app, items.reduce_color);
  } else if (is(items.ten_bit, id)) {
    ten_bit(app, items.ten_bit);
  } else if (is(items.play_when_unfocused, id)) {
    play_when_unfocused(app, items.play_when_unfocused);
  } else if (is(items.usb_passthrough, id)) {
    warn_placeholder_menu_item("USB passthrough");
  } else if (is(items.map_drive, id)) {
    warn_placeholder_menu_item("drive mapping");
  } else if (is(items.send_ctrl_alt_del, id)) {
    send_ctrl_alt_del(app.session(), "menu: sending Ctrl+Alt+Del to the host");
  } else if (is(items.type_clipboard, id)) {
    type_clipboard(app, "menu");
  } else {
    (void)handle_list_item(app, id);
  }
}

void sync_menu_marks(ViewerApp& app) {
  if (!app.menu_bar().items()) return;
  const ViewerMenuItems& items = *app.menu_bar().items();
  set_menu_mark(items.network_stats, app.overlay().stats_visible());
  set_menu_mark(items.mute, app.sound().muted());
  // An unset cell counts as muting, so only an explicit kCellOff marks the item.
  set_menu_mark(items.play_when_unfocused, app.prefs().cell(Pref::MuteUnfocused) == kCellOff);
  set_menu_mark(items.ten_bit, pref_on(app, Pref::TenBit));
  set_menu_mark(items.reduce_color, pref_on(app, Pref::ReduceColor));
  set_menu_mark(items.throttle_unfocused, pref_on(app, Pref::ThrottleUnfocused));
  set_menu_mark(items.fps_in_title, pref_on(app, Pref::FpsInTitle));
  set_menu_mark(items.swap_ctrl_meta, pref_on(app, Pref::SwapCtrlMeta));
  // Here unset counts as on, so anything but kCellOff marks the item, matching how a click reads
  // the same cell.
  set_menu_mark(items.full_resolution, app.prefs().cell(Pref::FullResolution) != kCellOff);
  mark_frame_rates(app);
  mark_screen_counts(app);
}

}  // namespace tavren::client
