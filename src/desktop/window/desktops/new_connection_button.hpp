#pragma once

#include "desktop/window/desktops/focus_order.hpp"
#include "desktop/window/launcher_app.hpp"

namespace tavren::desktop {

// The "New connection" split button at the right end of the line [top, bottom]: the button
// opens the editor on a blank connection, the arrow a menu with the other ways to add one.
void show_add_connection(LauncherApp& app, FocusOrder& focus, float top, float bottom);

}  // namespace tavren::desktop
