#pragma once

#include "client/input/keyboard_hook.hpp"
#include "client/window/app/held_keys.hpp"
#include "client/window_types/window_types.hpp"

namespace tavren::client {

// The keys and their capture: the keyboard capture, which takes the desktop's own
// combinations for the host, the modifiers the window system last reported, and the keys
// the main window and the capture sent pressed and not yet released.
class ViewerKeys {
 public:
  explicit ViewerKeys(KeyboardHook& hook) : hook_(&hook) {}

  KeyboardHook& hook() const { return *hook_; }
  // A capture in place of the process's own, as the tests give one.
  void use_hook(KeyboardHook& hook) { hook_ = &hook; }

  const Modifiers& modifiers() const { return modifiers_; }
  void set_modifiers(const Modifiers& held) { modifiers_ = held; }

  HeldKeys& main_held() { return main_held_; }
  // The keys the capture took, whose releases no window may see.
  HeldKeys& captured_held() { return captured_held_; }

 private:
  KeyboardHook* hook_;
  Modifiers modifiers_;
  HeldKeys main_held_;
  HeldKeys captured_held_;
};

}  // namespace tavren::client
