#pragma once

#include "desktop/window/launcher_app.hpp"

namespace tavren::desktop::settings_page {

// Version, the program's paths, the ticket-handler registration with its buttons, and the
// typefaces' licence. The registration is read anew each frame the tab is drawn.
void show_about_tab(LauncherApp& app);

}  // namespace tavren::desktop::settings_page
