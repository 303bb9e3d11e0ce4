#pragma once

#include <chrono>
#include <cstdint>

namespace tavren::client {

// The event loop's rest and its end from another thread, where no rest of the window
// system's own (X11EventWait) takes it. On this machine that is SDL's wait, which the SDL
// event pushed for it ends. SDL's wait on Windows rests on a timer
// that never fires sooner than 10 ms (SetTimer's minimum), so there the loop waits on its
// thread's message queue itself, and a wake posts to that queue.
class LoopRest {
 public:
  // Made on the loop's thread.
  LoopRest();

  // The loop's thread: until an event comes or `limit` has passed.
  void rest(std::chrono::milliseconds limit) const;
  // Any thread, once an event for the loop is pushed: ends the rest, or the next one.
  void wake() const;

 private:
  uint32_t thread_ = 0;  // the loop's thread, where the system names it for a wake
};

}  // namespace tavren::client
