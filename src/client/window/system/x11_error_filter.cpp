#include "client/window/system/x11_error_filter.hpp"

#include <SDL.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>
#endif

namespace tavren::client {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Xlib keeps one error handler for the whole process and calls it without a context of ours,
// so the handler this one stands in front of can only be kept here.
std::atomic<XErrorHandler> handler_behind{nullptr};

int drop_sends_to_closed_windows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  const XErrorHandler behind = handler_behind.load();
  return behind != nullptr ? behind(display, error) : 0;
}

}  // namespace

void drop_x11_events_to_closed_windows() {
  const XErrorHandler previous = XSetErrorHandler(drop_sends_to_closed_windows);
  // Installed twice, it must not end up standing in front of itself.
  if (previous != drop_sends_to_closed_windows) handler_behind.store(previous);
}
#else
void drop_x11_events_to_closed_windows() {}
#endif

}  // namespace tavren::client
