#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/audio/playback_volume.hpp"
#include "client/window/app/viewer_app.hpp"

namespace tavren::client {

// The running session's playback volume, when it has audio output.
std::optional<VolumeCell> playback_volume_handle(const ViewerApp& app);

// The actions the menu bar, the shortcuts and the full-screen menu share.
void change_volume(ViewerApp& app, int32_t step);
void toggle_mute(ViewerApp& app);
void restore_unfocused_audio(ViewerApp& app);
void type_clipboard(ViewerApp& app, std::string_view origin);
void toggle_ctrl_meta_swap(ViewerApp& app, bool on);
void apply_full_resolution(ViewerApp& app, bool on);
// Keeps the full-screen menu in step with the main window's full screen.
void sync_flyout(ViewerApp& app);
// A choice made in the full-screen menu, through the same actions as the menu bar's.
void run_flyout_command(ViewerApp& app, FlyoutCommand command);
// A menu item's check mark, set only when it differs.
void set_menu_mark(const MenuItem& item, bool checked);
// "{name}: not implemented yet — ...": the entries for what this viewer cannot do yet.
void warn_placeholder_menu_item(std::string_view feature);

}  // namespace tavren::client
