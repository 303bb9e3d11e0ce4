#pragma once

namespace tavren::client {

// Before the video subsystem starts: the windows' sizes are asked for in logical pixels and
// each window's client area is the display's scale times that in physical pixels, also when
// it moves to a display of another scale. Windows is told the process follows every
// display's DPI (per monitor); this machine's displays have a scale of 1.
void use_display_scaling();

}  // namespace tavren::client
