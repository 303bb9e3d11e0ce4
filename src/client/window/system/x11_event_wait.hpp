#pragma once

#include <atomic>
#include <chrono>

struct SDL_Window;
union SDL_Event;
struct _XDisplay;  // Xlib's Display

namespace tavren::client {

// The event loop's rest on X11, ended at once by an event that another thread puts on SDL's
// queue. SDL's own wait is ended that way by a message it sends itself through the X server,
// which a busy machine may take milliseconds to pass on; here the pushing thread wakes the
// rest directly, and the X connection is watched for what the server sends. Made and used
// on the loop's thread, with SDL's video running on X11; SDL's windows share one X
// connection, which the first window's wait finds and every later one keeps.
class X11EventWait {
 public:
  X11EventWait();
  ~X11EventWait();
  X11EventWait(const X11EventWait&) = delete;
  X11EventWait& operator=(const X11EventWait&) = delete;

  // Until an event is waiting or a wake-up comes, at most `limit`. False, having not waited,
  // until a wait was given an X11 window, or where the wake-up could not be set up: the
  // caller waits as it would without this.
  bool wait(SDL_Window* window, std::chrono::milliseconds limit);
  // Any thread: whether a wait is under way, so that a test can wake one mid-rest.
  bool resting() const { return resting_.load(); }

 private:
  // How long a wake-up waits for its event to reach SDL's queue: the thread that pushes it
  // queues it just after the wake-up.
  static constexpr std::chrono::microseconds kPushedEventWait{200};
  static constexpr std::chrono::microseconds kPushedEventStep{10};

  static int on_event(void* self, SDL_Event* event);
  void await_pushed_event();
  // The X connection, kept from the first X11 window given; none until then.
  _XDisplay* display(SDL_Window* window);

  int wake_ = -1;
  _XDisplay* display_ = nullptr;
  std::atomic<bool> resting_{false};
};

}  // namespace tavren::client
