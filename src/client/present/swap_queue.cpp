#include "client/present/swap_queue.hpp"

#include <algorithm>

namespace tavren::client {

void SwapQueue::add(const std::shared_ptr<SDL_Window>& window, Drawn drawn) {
  Queued queued{window.get(), window, std::move(drawn), {}};
  const auto found = find(window.get());
  if (found != queued_.end()) {
    queued.shown = std::move(found->shown);
    queued_.erase(found);
  }
  queued_.push_back(std::move(queued));
}

void SwapQueue::after_shown(SDL_Window* window, std::function<void()> shown) {
  const auto found = find(window);
  if (found == queued_.end()) {
    shown();
    return;
  }
  found->shown.push_back(std::move(shown));
}

void SwapQueue::show(SDL_Window* window) {
  const auto found = find(window);
  if (found != queued_.end()) show_at(size_t(found - queued_.begin()));
}

void SwapQueue::show_others(SDL_Window* window) {
  for (size_t index = 0; index < queued_.size();) {
    if (queued_[index].key == window) {
      ++index;
    } else {
      show_at(index);
    }
  }
}

bool SwapQueue::show_all(const std::function<void()>& meanwhile) {
  const bool any = !queued_.empty();
  // Whether `meanwhile` ran since the thread last waited for the GPU or swapped.
  bool delivered = false;
  while (!queued_.empty()) {
    if (!queued_.front().drawn(std::chrono::microseconds(0))) {
      // What `meanwhile` does may queue, show or drop frames: the front is looked up again.
      meanwhile();
      if (!queued_.empty()) (void)queued_.front().drawn(kWaitSlice);
      delivered = false;
      continue;
    }
    if (!delivered) {
      // What came during the wait goes before the swap, which holds the thread.
      meanwhile();
      delivered = true;
      continue;
    }
    show_at(0);
    delivered = false;
  }
  return any;
}

std::vector<SwapQueue::Queued>::iterator SwapQueue::find(SDL_Window* window) {
  return std::find_if(queued_.begin(), queued_.end(),
                      [&](const Queued& queued) { return queued.key == window; });
}

// The swap itself waits for a GPU still drawing.
void SwapQueue::show_at(size_t index) {
  Queued queued = std::move(queued_[index]);
  queued_.erase(queued_.begin() + std::ptrdiff_t(index));
  const std::shared_ptr<SDL_Window> window = queued.window.lock();
  if (!window) return;
  swap_(window.get());
  for (const auto& shown : queued.shown)
    shown();
}

}  // namespace tavren::client
