#include "client/window/system/loop_rest.hpp"

#include <windows.h>

namespace tavren::client {

// The thread gets its message queue here, the documented way, so that a wake finds it.
LoopRest::LoopRest() : thread_(GetCurrentThreadId()) {
  MSG message;
  (void)PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

// Any message in the queue ends it, also one that was there before (SDL reads them at the
// loop's next turn).
void LoopRest::rest(std::chrono::milliseconds limit) const {
  (void)MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(limit.count()), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
}

// SDL posts its own wake only to a thread in its own wait: a message of no window, which SDL
// reads and drops.
void LoopRest::wake() const {
  (void)PostThreadMessageW(thread_, WM_NULL, 0, 0);
}

}  // namespace tavren::client
