/*
 * Carries out user actions such as volume steps, mute, clipboard typing and the Ctrl and Command
 * swap. The volume actions fetch the session's cell on each call and hand it to ViewerSound, which
 * keeps the mute state. The settings actions store the preference through the setters, then pass
 * the change on to the keyboard hook or the host. A command that cannot be queued does not undo
 * the local part of an action.
 */
#include "client/window/app/viewer_actions.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "client/input/key_mapping.hpp"
#include "client/input/typeable_text.hpp"
#include "client/window/app/input_capture.hpp"
#include "client/window/app/key_routing.hpp"
#include "client/window/app/session_access.hpp"
#include "env/log.hpp"

namespace tavren::client {
// Two things can be absent: without a session there is no value at all, and with one the cell
// itself may still be null. Callers therefore check both before they dereference.
std::optional<VolumeCell> playback_volume_handle(const ViewerApp& app) {
  if (!app.session()) return std::nullopt;
  return app.session()->volume.copy();
}

void change_volume(ViewerApp& app, int32_t step) {
  const auto volume = playback_volume_handle(app);
  if (volume && *volume) app.sound().change(**volume, step);
}

void toggle_mute(ViewerApp& app) {
  const auto volume = playback_volume_handle(app);
  if (volume && *volume) app.sound().toggle_mute(**volume);
}

void restore_unfocused_audio(ViewerApp& app) {
  (void)send_command(app, media::AudioEnabled{true});
  // A missing cell is passed on as null instead of skipping the call, so the unfocused flag is
  // cleared even when there is no volume to restore.
  const auto volume = playback_volume_handle(app);
  app.sound().end_unfocused_muting(volume ? volume->get() : nullptr);
}

void type_clipboard(ViewerApp& app, std::string_view origin) {
  const std::optional<std::string> text = app.read_clipboard_text();
  if (!text || text->empty()) {
    log::warn(log::kClientTarget, "typing: the clipboard has no text to type", {{"from", origin}});
    return;
  }
  auto checked = check_typeable_text(*text);
  if (const auto* refused = std::get_if<TypeTextError>(&checked)) {
    log::warn(log::kClientTarget, "typing: not typing the clipboard",
              {{"from", origin}, {"why", refused->sentence()}});
    return;
  }
  std::string accepted = std::get<std::string>(std::move(checked));
  // Counted before the next line moves the text into the command. The log gets this count, not the
  // text.
  const size_t chars = unicode_char_count(accepted);
  const bool queued = send_command(app, media::TypeClipboard{std::move(accepted)});
  log::info(log::kClientTarget, "typing: asked the host to type the clipboard",
            {{"from", origin}, {"chars", chars}, {"queued", queued}});
}

void toggle_ctrl_meta_swap(ViewerApp& app, bool on) {
  // Released first, so that no key stays held on the host across the change of mapping.
  for (const uint32_t scan_code : {0x1Du, 0xE01Du, 0xE05Bu, 0xE05Cu}) {
    // One release per scan code is sent, against the main window's held keys; the monitor windows'
    // records just drop the code.
    send_key(app.session(), app.keys().main_held(), scan_code, false);
    for (MonitorWindow& window : app.monitors())
      window.held_keys.forget(scan_code);
  }
  app.setters().set_swap_ctrl_meta(on);
  // Read back from the preferences, so the hook follows the stored value and not the argument.
  app.keys().hook().set_swap_ctrl_meta(app.prefs().is_on(Pref::SwapCtrlMeta));
  log::info(log::kClientTarget,
            "keyboard: Ctrl and Command (or the Windows key) swap set, and remembered for this "
            "destination",
            {{"swap_ctrl_meta", app.prefs().is_on(Pref::SwapCtrlMeta)}});
}

void apply_full_resolution(ViewerApp& app, bool on) {
  app.setters().set_full_resolution(on);
  const bool queued = send_command(app, media::FullResolution{on});
  log::info(log::kClientTarget,
            "menu: full resolution; on, the host sends every pixel this window can show, and "
            "off, it may send a smaller picture on a slow link",
            {{"full_resolution", on}, {"queued", queued}});
}

void set_menu_mark(const MenuItem& item, bool checked) {
  // The item is const, so the mark is set through a copy, which relies on copies of a MenuItem
  // standing for the same menu entry.
  if (item.is_checked() != checked) MenuItem(item).set_checked(checked);
}

void warn_placeholder_menu_item(std::string_view feature) {
  log::info(log::kClientTarget,
            fmt::format("{}: not implemented yet \u2014 this menu entry is a placeholder "
                        "scaffold, see PLAN_USB_DRIVE.md",
                        feature));
}

}  // namespace tavren::client
