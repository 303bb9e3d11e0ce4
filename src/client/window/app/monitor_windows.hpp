#pragma once

#include <string>

#include "client/window/app/viewer_app.hpp"
#include "client/window/system/window_library.hpp"

namespace tavren::client {

// The title of a monitor's window: the session's title and " — Monitor {id + 1}".
std::string monitor_window_title(const std::string& title, uint16_t monitor_id);

// A window for each additional monitor the session streams, at most three; a monitor whose
// window the user closed stays without one. A window whose monitor left the host's layout
// closes. A failed window is tried again a second later at the soonest; each monitor's
// warning or failure is logged once until something changes.
void open_monitor_windows(ViewerApp& app, WindowLibrary& loop);

// The local pointer over each monitor's window hidden while the host paints its own into the
// picture (`painted`), applied again where the window asked for it.
void apply_monitor_pointer_visibility(MonitorWindowSet& monitors, bool painted);

}  // namespace tavren::client
