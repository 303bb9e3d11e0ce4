#pragma once

#include <string>
#include <vector>

#include "desktop/window/launcher_app.hpp"

namespace tavren::desktop {

// The list page: the account panel, the heading and summary, the filter row and one card
// per row; then the frame's row action.
void show_desktop_list(LauncherApp& app);

// The hosts learned by the viewers this window started.
std::vector<std::string> running_hosts(const std::vector<StartedViewer>& launched);

// The signed-in portal, when it counts on this page: no deployment chosen, or that one.
const portal::SignedIn* counted_identity(const LauncherApp& app);

}  // namespace tavren::desktop
