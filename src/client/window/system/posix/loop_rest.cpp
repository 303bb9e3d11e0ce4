#include "client/window/system/loop_rest.hpp"

#include <SDL.h>

namespace tavren::client {

LoopRest::LoopRest() = default;

void LoopRest::rest(std::chrono::milliseconds limit) const {
  SDL_WaitEventTimeout(nullptr, int(limit.count()));
}

// The pushed event has ended SDL's wait already.
void LoopRest::wake() const {}

}  // namespace tavren::client
