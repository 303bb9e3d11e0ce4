#pragma once

#include <chrono>
#include <memory>

struct SDL_Window;

namespace tavren::client {

// The event loop's rest, and its end from another thread once an event for the loop is
// pushed. SDL's own wait is ended by a message SDL sends itself: on X11 through the X server,
// which a busy machine may take milliseconds to pass on; on Windows it rests on a timer that
// never fires sooner than 10 ms (SetTimer's minimum). So on X11 the loop watches the X
// connection and a wake-up of its own (X11EventWait), on Windows its thread's message queue,
// to which a wake posts; with another video driver (a dummy one, Wayland) it is SDL's wait.
class LoopRest {
 public:
  // Made on the loop's thread with the window system running.
  LoopRest();
  ~LoopRest();
  LoopRest(const LoopRest&) = delete;
  LoopRest& operator=(const LoopRest&) = delete;

  // The loop's thread: until an event comes or `limit` has passed. `window`: one of the
  // loop's windows, none before the first.
  void rest(SDL_Window* window, std::chrono::milliseconds limit);
  // Any thread, once an event for the loop is pushed: ends the rest, or the next one.
  void wake() const;

 private:
  struct SystemRest;  // what each system's rest keeps (posix/, win32/)
  const std::unique_ptr<SystemRest> system_;
};

}  // namespace tavren::client
