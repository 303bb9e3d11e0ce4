#include "client/window/system/loop_rest.hpp"

#include <SDL.h>

#include <cstring>
#include <optional>

#include "client/window/system/x11_event_wait.hpp"

namespace tavren::client {
namespace {

bool video_runs_on_x11() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

}  // namespace

struct LoopRest::SystemRest {
  std::optional<X11EventWait> x11;  // where SDL's video runs on X11
};

LoopRest::LoopRest() : system_(std::make_unique<SystemRest>()) {
  if (video_runs_on_x11()) system_->x11.emplace();
}

LoopRest::~LoopRest() = default;

// SDL's wait before the first window, and where the X11 one could not be set up.
void LoopRest::rest(SDL_Window* window, std::chrono::milliseconds limit) {
  if (system_->x11 && system_->x11->wait(window, limit)) return;
  SDL_WaitEventTimeout(nullptr, int(limit.count()));
}

// The pushed event ends either wait: SDL's by SDL's own message, X11's through its watch.
void LoopRest::wake() const {}

}  // namespace tavren::client
