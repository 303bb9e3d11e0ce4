#pragma once

#include "desktop/window/launcher_app.hpp"

namespace tavren::desktop {

// What the central panel shows this frame: the desktops list, the connection editor or the
// settings page, each carrying out what its controls asked for.
void show_central_panel(LauncherApp& app);

}  // namespace tavren::desktop
