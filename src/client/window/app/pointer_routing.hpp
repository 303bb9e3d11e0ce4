#pragma once

#include "client/window/app/viewer_app.hpp"

namespace tavren::client {

// A pointer move, wheel step or button of any viewer window, for the host: positions in the
// host monitor's 0..65535 over the rectangle the video is drawn in.
void route_pointer_event(ViewerApp& app, WindowId window, const WindowEvent& event);

}  // namespace tavren::client
