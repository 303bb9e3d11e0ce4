#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tavren::platform {

// The display variables and the video driver choice a window start is judged by.
struct DisplayEnv {
  std::optional<std::string> requested_drivers;  // SDL_VIDEODRIVER, a comma-separated list
  std::optional<std::string> x11_display;        // DISPLAY
  std::optional<std::string> wayland_display;    // WAYLAND_DISPLAY
};

DisplayEnv display_env_from_process();

// Before the video starts: with no driver asked for and no display named, no window can show,
// and probing for one only fills standard error with the display libraries' complaints.
Status require_some_display(const DisplayEnv& env);

// A window on `video_driver` is one a person can see: a driver that shows nothing (offscreen,
// dummy, evdev) counts only when the environment asked for it by name, as tests do. SDL falls
// back to such a driver when no display can be opened, and the program would then run with no
// window anyone sees; this says so instead.
Status require_visible_driver(std::string_view video_driver, const DisplayEnv& env);

}  // namespace tavren::platform
