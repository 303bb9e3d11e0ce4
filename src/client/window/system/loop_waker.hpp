#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "client/window/system/loop_rest.hpp"
#include "platform/mutex.hpp"

namespace tavren::client {

// Ends the event loop's rest from another thread, by an event of the viewer's own that the
// loop then drops. One such event waits at a time; none is sent once the loop has closed it.
class LoopWaker {
 public:
  // Made on the loop's thread with the window system running; inert when SDL has no event
  // type left to give.
  LoopWaker();
  // Any thread.
  void wake();
  // The loop's thread: rests until an event or a wake comes, or `limit` has passed; `window`
  // is one of the loop's windows, none before the first.
  void rest(SDL_Window* window, std::chrono::milliseconds limit) { rest_->rest(window, limit); }
  // The loop's thread, each time before it reads its events: a later wake sends again.
  void taken() { sent_.store(false, std::memory_order_relaxed); }
  // The loop's thread, before the window system stops: after this no event is sent and no
  // rest comes, and the rest lets go of the window system there, whichever thread lets go
  // of the waker last.
  void close();

 private:
  platform::Mutex mutex_;
  bool open_ TAVREN_GUARDED_BY(mutex_) = true;
  uint32_t event_type_;
  std::atomic<bool> sent_{false};
  // Ended by the close under the lock, on the loop's thread, which alone rests; a wake
  // reads it under the lock while the waker is open.
  std::optional<LoopRest> rest_{std::in_place};
};

}  // namespace tavren::client
