#include "client/window/system/loop_rest.hpp"

#include <windows.h>

namespace tavren::client {

struct LoopRest::SystemRest {
  DWORD thread = GetCurrentThreadId();  // the loop's, which a wake posts to
};

// The thread gets its message queue here, the documented way, so that a wake finds it.
LoopRest::LoopRest() : system_(std::make_unique<SystemRest>()) {
  MSG message;
  (void)PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

LoopRest::~LoopRest() = default;

// Any message in the queue ends it, also one that was there before (SDL reads them at the
// loop's next turn).
void LoopRest::rest(SDL_Window*, std::chrono::milliseconds limit) {
  (void)MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(limit.count()), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
}

// SDL posts its own wake only to a thread in its own wait: a message of no window, which SDL
// reads and drops.
void LoopRest::wake() const {
  (void)PostThreadMessageW(system_->thread, WM_NULL, 0, 0);
}

}  // namespace tavren::client
