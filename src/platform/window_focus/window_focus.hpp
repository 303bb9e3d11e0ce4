#pragma once

#include <cstdint>

#include "platform/error.hpp"

namespace tavren::platform {

// Brings forward the shown top-level window of process `pid` that no other window owns, a
// minimised one restored (here through the window manager's EWMH requests, a window on
// another workspace included). False when the process has no such window or the system
// refused.
bool raise_process_window(uint32_t pid);

// Lets process `pid` bring a window of its own to the front, which the system would refuse a
// program in the background. An error where the right cannot be passed on.
Status allow_foreground(uint32_t pid);

}  // namespace tavren::platform
