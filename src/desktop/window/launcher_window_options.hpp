#pragma once

#include <optional>

#include "desktop/window/window_library.hpp"

namespace tavren::desktop {

inline constexpr std::string_view kLauncherAppName = "Tavren";

// The application icon bundled with the program, decoded; nothing when it does not decode
// (logged).
std::optional<WindowIcon> load_window_icon();

// "Tavren", 1100 x 720 (at least 720 x 480), the icon when it decodes, cleared to
// (241, 243, 246).
WindowOptions launcher_window_options();

}  // namespace tavren::desktop
