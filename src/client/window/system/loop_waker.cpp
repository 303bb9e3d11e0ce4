#include "client/window/system/loop_waker.hpp"

#include <SDL.h>

namespace tavren::client {

LoopWaker::LoopWaker() : event_type_(SDL_RegisterEvents(1)) {
  platform::MutexLock lock(mutex_);
  open_ = event_type_ != uint32_t(-1);
}

void LoopWaker::wake() {
  if (sent_.exchange(true, std::memory_order_relaxed)) return;
  platform::MutexLock lock(mutex_);
  if (!open_) return;
  SDL_Event event{};
  event.type = event_type_;
  // A full queue wakes the loop as well as this event would.
  (void)SDL_PushEvent(&event);
  rest_->wake();
}

void LoopWaker::close() {
  platform::MutexLock lock(mutex_);
  open_ = false;
  rest_.reset();
}

}  // namespace tavren::client
