#pragma once

#include <optional>
#include <string>

#include "client/window/app/viewer_app.hpp"

namespace tavren::client {

// One of "|", "/", "-", "\" for the time `now` on the window's clock: it turns every 250 ms.
char spinner_glyph(TimePoint now);

// Notes a host monitor that changed size in a notice; a first layout, a monitor gone or a
// new order notes nothing.
void check_host_display_change(ViewerOverlay& overlay, const SessionHandles* session,
                               TimePoint now);

// What the windows show of a session that is not connected: its status and, after an
// attempt failed, that attempt's sentence until one connects.
struct SessionStatusView {
  std::string status;
  std::optional<std::string> failure;
};
std::optional<SessionStatusView> session_status_view(const ViewerApp& app);

// What a title adds after its own name while the session is not connected: the spinner,
// the status and the failed attempt's sentence, or else the error that ended the session.
std::optional<std::string> session_title_suffix(const ViewerApp& app,
                                                const std::optional<SessionStatusView>& status,
                                                TimePoint now);

// The main window's title: the status, the error, or the frame rate after it, or the plain
// title again. Resets the title's present count.
void refresh_window_title(ViewerApp& app, const std::optional<SessionStatusView>& status);

}  // namespace tavren::client
