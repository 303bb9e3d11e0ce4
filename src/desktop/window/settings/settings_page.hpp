#pragma once

#include <array>
#include <string_view>

#include "desktop/window/launcher_app.hpp"

namespace tavren::desktop::settings_page {

inline constexpr std::array<std::string_view, 5> kTabNames{"Display", "Audio", "Advanced",
                                                           "Deployments", "About"};

// The settings page for one frame: the tabs, the current tab's rows, and one locked write
// of exactly the values the user changed in it, after which the file is read again.
void show_settings_frame(LauncherApp& app, SettingsPage& page);

}  // namespace tavren::desktop::settings_page
