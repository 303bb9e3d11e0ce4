#pragma once

#include <cstdint>

namespace tavren::desktop {

// Asks the window manager to bring forward the shown top-level window of process `pid`, a
// minimised one or one on another workspace included (through EWMH: _NET_CLIENT_LIST,
// _NET_WM_PID, _NET_ACTIVE_WINDOW). False when the process has no such window, or no EWMH
// window manager runs.
bool raise_session_window(uint32_t pid);

}  // namespace tavren::desktop
