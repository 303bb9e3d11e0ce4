#pragma once

#include "client/window/app/viewer_app.hpp"
#include "platform/error.hpp"

namespace tavren::client {

// Runs the viewer's windows on this thread until the main window closes: the event loop
// with the window handlers, the session started by the first window as its setup says.
// Fails when the loop cannot start (no display a person can see).
Status run_viewer_window(ViewerAppSetup setup);

}  // namespace tavren::client
