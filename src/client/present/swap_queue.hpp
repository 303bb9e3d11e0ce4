#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

struct SDL_Window;

namespace tavren::client {

// Frames drawn and handed to the GPU whose swap is left for later, so that the windows'
// thread can read its input while the GPU still draws (on a software rasteriser, most of a
// present). One per GL context; used on the windows' thread only.
class SwapQueue {
 public:
  // Makes the context current on a window and swaps it.
  using Swap = std::function<void(SDL_Window*)>;
  // Whether the GPU has finished a frame's drawing, waiting at most the time given.
  using Drawn = std::function<bool(std::chrono::microseconds)>;
  // How long one wait for the GPU lasts before `meanwhile` runs again: the fence ends it
  // early, and shorter waits wake the thread often enough to slow the GPU's own threads.
  static constexpr std::chrono::microseconds kWaitSlice{1000};

  explicit SwapQueue(Swap swap) : swap_(std::move(swap)) {}
  SwapQueue(const SwapQueue&) = delete;
  SwapQueue& operator=(const SwapQueue&) = delete;

  // The window's frame is drawn into its back buffer and handed to the GPU. A frame of the
  // window still queued was drawn over: what waited for it waits for this one.
  void add(const std::shared_ptr<SDL_Window>& window, Drawn drawn);
  // Runs `shown` once the window's queued frame is on screen; at once when none is queued.
  void after_shown(SDL_Window* window, std::function<void()> shown);
  // Shows the window's queued frame now: before the window is drawn again.
  void show(SDL_Window* window);
  // Shows the queued frames of every other window now, in the order drawn: before the
  // context leaves them for this one.
  void show_others(SDL_Window* window);
  // Shows every queued frame in the order drawn. While the GPU has not finished the next,
  // `meanwhile` runs between waits of kWaitSlice, and once more before each swap. Whether
  // any frame was queued.
  bool show_all(const std::function<void()>& meanwhile);
  bool empty() const { return queued_.empty(); }

 private:
  struct Queued {
    SDL_Window* key = nullptr;  // compared only; the window may be gone
    std::weak_ptr<SDL_Window> window;
    Drawn drawn;
    std::vector<std::function<void()>> shown;
  };

  std::vector<Queued>::iterator find(SDL_Window* window);
  void show_at(size_t index);

  Swap swap_;
  std::vector<Queued> queued_;
};

}  // namespace tavren::client
