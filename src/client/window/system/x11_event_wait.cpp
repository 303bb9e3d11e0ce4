#include "client/window/system/x11_event_wait.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/Xlib.h>
#endif

namespace tavren::client {

#if defined(SDL_VIDEO_DRIVER_X11)

X11EventWait::X11EventWait() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_ >= 0) SDL_AddEventWatch(&X11EventWait::on_event, this);
}

X11EventWait::~X11EventWait() {
  if (wake_ < 0) return;
  SDL_DelEventWatch(&X11EventWait::on_event, this);
  close(wake_);
}

// On the thread that adds the event, just before SDL queues it.
int X11EventWait::on_event(void* self, SDL_Event*) {
  auto* wait = static_cast<X11EventWait*>(self);
  if (wait->resting_.exchange(false)) {
    const uint64_t one = 1;
    (void)!write(wait->wake_, &one, sizeof one);
  }
  return 1;
}

// The watch runs just before SDL queues the event: a turn of the loop that came before it
// would find nothing and rest again, for all of its limit. The loop sleeps meanwhile rather
// than yield: the pushing thread may be waiting for this core, and a thread that yields may
// then wait out that thread's whole time slice (a decode thread's, say).
void X11EventWait::await_pushed_event() {
  const auto until = std::chrono::steady_clock::now() + kPushedEventWait;
  while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_FALSE &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(kPushedEventStep);
  }
}

Display* X11EventWait::display(SDL_Window* window) {
  if (display_ != nullptr || window == nullptr) return display_;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    display_ = info.info.x11.display;
  }
  return display_;
}

bool X11EventWait::wait(SDL_Window* window, std::chrono::milliseconds limit) {
  if (wake_ < 0) return false;
  Display* display = this->display(window);
  if (display == nullptr) return false;
  resting_.store(true);
  // What came before the watch was set, or what Xlib has already read from the server.
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_FALSE &&
      XEventsQueued(display, QueuedAfterFlush) == 0) {
    pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_, POLLIN, 0}};
    (void)poll(watched, 2, int(limit.count()));
  }
  resting_.store(false);
  uint64_t taken = 0;
  if (read(wake_, &taken, sizeof taken) == sizeof taken) await_pushed_event();
  return true;
}

#else

X11EventWait::X11EventWait() = default;
X11EventWait::~X11EventWait() = default;
int X11EventWait::on_event(void*, SDL_Event*) {
  return 1;
}
void X11EventWait::await_pushed_event() {}
_XDisplay* X11EventWait::display(SDL_Window*) {
  return nullptr;
}
bool X11EventWait::wait(SDL_Window*, std::chrono::milliseconds) {
  return false;
}

#endif

}  // namespace tavren::client
