#pragma once

#include "client/input/keyboard_hook.hpp"

namespace tavren::client {

// The viewer's keyboard hook: SDL's keyboard grab, which on X11 brings the combinations the
// window manager would take (Super, Alt+Tab) to the grabbing window, behind the hook stage.
KeyboardHook& viewer_keyboard_hook();

}  // namespace tavren::client
