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
// so the handlers around this one can only be kept here.
std::atomic<XErrorHandler> handler_behind{nullptr};
// What stood before the first of ours: Xlib's own, as a rule.
std::atomic<XErrorHandler> handler_first{nullptr};
// SDL's handler passes errors on to the one it found, which may be this one: a second call
// on the same thread goes to the first handler instead of round again.
thread_local int passing_on = 0;

int drop_answers_to_closed_windows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow &&
      (error->request_code == X_SendEvent || error->request_code == X_ChangeProperty)) {
    return 0;
  }
  const XErrorHandler next = passing_on > 0 ? handler_first.load() : handler_behind.load();
  if (next == nullptr) return 0;
  ++passing_on;
  const int result = next(display, error);
  --passing_on;
  return result;
}

}  // namespace

void drop_x11_answers_to_closed_windows() {
  const XErrorHandler previous = XSetErrorHandler(drop_answers_to_closed_windows);
  // Installed twice, it must not end up standing in front of itself.
  if (previous == drop_answers_to_closed_windows) return;
  XErrorHandler none = nullptr;
  handler_first.compare_exchange_strong(none, previous);
  handler_behind.store(previous);
}
#else
void drop_x11_answers_to_closed_windows() {}
#endif

}  // namespace tavren::client
