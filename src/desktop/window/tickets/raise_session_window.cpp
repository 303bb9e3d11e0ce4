/*
 * Hands a viewer's process id to the platform's window call and returns its answer.
 */
#include "desktop/window/tickets/raise_session_window.hpp"

#include "platform/window_focus/window_focus.hpp"

namespace tavren::desktop {

bool raise_session_window(uint32_t pid) {
  return platform::raise_process_window(pid);
}

}  // namespace tavren::desktop
