/*
 * Builds the launcher window's options; an icon that does not decode leaves only that option
 * empty.
 */
#include "desktop/window/launcher_window_options.hpp"

#include "desktop/window/style/window_icon.hpp"

namespace tavren::desktop {

std::optional<WindowIcon> load_window_icon() {
  return style::decode_window_icon(style::launcher_icon_png());
}

WindowOptions launcher_window_options() {
  WindowOptions options;
  options.title = std::string(kLauncherAppName);
  options.app_id = std::string(kLauncherAppName);
  options.inner_size = {1100, 720};
  options.min_inner_size = {720, 480};
  options.icon = load_window_icon();
  // Channels run from 0 to 1, so 241 of 255 becomes about 0.945.
  options.clear_colour = {241.0f / 255.0f, 243.0f / 255.0f, 246.0f / 255.0f, 1.0f};
  return options;
}

}  // namespace tavren::desktop
