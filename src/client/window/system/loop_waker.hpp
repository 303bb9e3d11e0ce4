#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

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
  // The loop's thread: rests until an event or a wake comes, or `limit` has passed.
  void rest(std::chrono::milliseconds limit) const { rest_.rest(limit); }
  // The loop's thread, each time before it reads its events: a later wake sends again.
  void taken() { sent_.store(false, std::memory_order_relaxed); }
  // The loop's thread, before the window system stops: after this no event is sent.
  void close();

 private:
  platform::Mutex mutex_;
  bool open_ TAVREN_GUARDED_BY(mutex_) = true;
  uint32_t event_type_;
  std::atomic<bool> sent_{false};
  const LoopRest rest_;
};

}  // namespace tavren::client
