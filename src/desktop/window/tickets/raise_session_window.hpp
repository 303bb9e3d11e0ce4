#pragma once

#include <cstdint>

namespace tavren::desktop {

// Brings forward the shown main window of the viewer with process id `pid`, a minimised one
// restored. False when the process has no such window, or the system would not raise it.
bool raise_session_window(uint32_t pid);

}  // namespace tavren::desktop
