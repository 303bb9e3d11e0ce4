#pragma once

#include <optional>

#include "client/viewer_prefs.hpp"
#include "media/session/run_media_session.hpp"
#include "protocol/media/media_host_messages.hpp"

namespace tavren::client {

// What the window tells the host about where its pictures go; a capture has no window.
struct WindowView {
  protocol::PixelSize display;                // the display the window opened on
  std::optional<protocol::PixelSize> client;  // the measured client area, once there is one
  bool gpu_ten_bit = false;                   // the presenter can show 10-bit surfaces
};

// The Join's choices from the preference cells. With a window: its sizes, the frame-rate
// cap, and 10-bit only where the GPU shows it; without one (the capture): no sizes, no
// cap, and 10-bit on the preference alone. The screen count, reduced colour and full
// resolution follow the preferences either way.
media::SessionOptions session_options(const ViewerPrefs& prefs,
                                      const std::optional<WindowView>& window);

}  // namespace tavren::client
