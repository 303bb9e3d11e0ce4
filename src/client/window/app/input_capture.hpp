#pragma once

#include "client/window/app/viewer_app.hpp"

namespace tavren::client {

// A window in borderless full screen with the pointer kept inside it and the keyboard
// captured, or back to a window with both let go. The keyboard capture ends only with the
// last viewer window that holds it.
void set_input_capture(ViewerApp& app, AppWindow& window, bool on);
// The main window's way in and out: its menu bar hidden in full screen and shown again
// after, then the capture; the full-screen menu follows.
void set_fullscreen_mode(ViewerApp& app, bool on);
// Keeps the pointer inside `window`; a system that refuses is told in a WARN line, and the
// rest of the capture goes on.
void confine_pointer_or_warn(AppWindow& window);
// Whether keys the desktop keeps for itself are taken for the host. Off sends on the keys
// the capture still holds, then releases those of its keys still down, so that no key stays
// down on the host.
void set_keyboard_capture(ViewerApp& app, bool on);
// Whether a key of this window goes through the keyboard capture: the window holds the
// input and is in front.
bool window_holds_keyboard(const ViewerApp& app, WindowId window);

}  // namespace tavren::client
