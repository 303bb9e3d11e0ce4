#include "platform/clipboard.hpp"

namespace tavren::platform {

// The X11 selection is served by the window library on the window thread.
std::unique_ptr<SystemClipboard> open_system_clipboard() {
  return nullptr;
}

}  // namespace tavren::platform
