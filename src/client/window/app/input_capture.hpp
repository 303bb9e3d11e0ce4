#pragma once

#include "client/window/app/viewer_app.hpp"

namespace tavren::client {

// A window in borderless full screen with the pointer kept inside it and the keyboard
// captured, or back to a window with both let go.
void set_input_capture(ViewerApp& app, AppWindow& window, bool on);
// Keeps the pointer inside `window`; a system that refuses is told in a WARN line, and the
// rest of the capture goes on.
void confine_pointer_or_warn(AppWindow& window);
// Whether keys the system keeps for itself are taken for the host. Off discards the keys the
// capture still holds but their releases, which are sent, and releases every key the
// capture took that is still down, so that no key stays down on the host.
void set_keyboard_capture(ViewerApp& app, bool on);

}  // namespace tavren::client
