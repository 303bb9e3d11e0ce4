#include "platform/window_focus/window_focus.hpp"

namespace tavren::platform {

// The window manager decides what comes to the front; there is no right to pass on.
Status allow_foreground(uint32_t) {
  return Error("there is no foreground right to pass on this desktop");
}

}  // namespace tavren::platform
