#pragma once

#include <cstdint>

#include "client/window/app/viewer_app.hpp"

namespace tavren::client {

// One of the viewer's Ctrl+Alt shortcuts: 0 statistics, 1 help, 2 volume by `value`,
// 3 mute, 4 Ctrl+Alt+Del for the host, 5 every host screen full screen on a display of its own.
void run_shortcut(ViewerApp& app, WindowLibrary& loop, uint8_t slot, int32_t value);
// The statistics overlay on or off, with the Network Stats item's mark; a window without
// statistics has nothing to show.
void toggle_statistics_overlay(ViewerApp& app);
void send_ctrl_alt_del(SessionHandles* session, std::string_view line);
// Each host screen full screen on a local display of its own, left to right.
void fullscreen_every_screen(ViewerApp& app, WindowLibrary& loop);

}  // namespace tavren::client
