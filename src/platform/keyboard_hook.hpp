#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/error.hpp"

namespace tavren::platform {

// One key event of the whole desktop, as the system's low-level keyboard hook reports it
// before any window sees it.
struct HookedKey {
  uint32_t scan_code = 0;  // as the keyboard sent it, without the 0xE0 prefix
  bool extended = false;   // the key's code carries the 0xE0 prefix
  uint32_t virtual_key = 0;
  bool pressed = false;  // a key-down or system-key-down; false for an up
};

// What held as the event came: the modifiers down by the keyboard's own state (either
// side), and whether a window of this process is in front.
struct HookedKeyContext {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool left_windows = false;
  bool right_windows = false;
  bool own_window_in_front = false;
};

// Decides on the hook's own thread, for each event: true takes it, so that no program sees
// it. It must answer quickly: the system passes an event on without it after a time-out.
using KeyDecider = std::function<bool(const HookedKey&, const HookedKeyContext&)>;

// The installed hook: removed, and its thread ended, when this goes.
class SystemKeyboardHook {
 public:
  virtual ~SystemKeyboardHook() = default;
};

// What the error carries where the system has no keyboard hook for programs (this machine:
// the window library's keyboard grab stands in).
struct NoSystemKeyboardHook {};

// Installs the hook on a thread of its own, which waits for the system's messages; returns
// once the installation succeeded or failed.
Result<std::unique_ptr<SystemKeyboardHook>> install_system_keyboard_hook(KeyDecider decide);

}  // namespace tavren::platform
