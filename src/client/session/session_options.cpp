/*
 * Builds the Join's options from the preferences and, when there is a window, its measurements.
 */
#include "client/session/session_options.hpp"

namespace tavren::client {

media::SessionOptions session_options(const ViewerPrefs& prefs,
                                      const std::optional<WindowView>& window) {
  media::SessionOptions options;
  if (window) {
    options.display_size = window->display;
    // May itself be empty, while the window has no measured size yet.
    options.client_size = window->client;
    options.max_fps = prefs.max_fps();
  }
  // `!window` has to come first, as it keeps an empty optional from being dereferenced.
  options.ten_bit = prefs.is_on(Pref::TenBit) && (!window || window->gpu_ten_bit);
  options.max_monitors = prefs.max_monitors();
  options.reduce_color = prefs.is_on(Pref::ReduceColor);
  options.full_resolution = prefs.is_on(Pref::FullResolution);
  return options;
}

}  // namespace tavren::client
