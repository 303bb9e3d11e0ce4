#pragma once

#include <optional>
#include <string>

#include "client/window/app/viewer_app.hpp"

namespace tavren::client {

// One of "|", "/", "-", "\" for the time `now` on the window's clock: it turns every 250 ms.
char spinner_glyph(TimePoint now);

// Notes a host monitor that changed size in a notice; a first layout, a monitor gone or a
// new order notes nothing.
void check_host_display_change(ViewerApp& app);

// The main window's title: the status, the error, or the frame rate after it, or the plain
// title again. Resets the title's present count.
void refresh_window_title(ViewerApp& app, const std::optional<std::string>& status);

}  // namespace tavren::client
