#pragma once

#include <memory>

#include "client/input/keyboard_hook.hpp"
#include "platform/error.hpp"
#include "platform/keyboard_hook.hpp"

namespace tavren::client::testing {

// A system that has no keyboard hook for programs, on every system: the window system's
// stand-in takes the keys the test hands the windows. The system's own hook would see the
// desktop's real keyboard instead, and leave the windows without their grab.
inline KeyboardHook::SystemHookInstaller no_system_hook() {
  return [](platform::KeyDecider) -> Result<std::unique_ptr<platform::SystemKeyboardHook>> {
    return Error::with(platform::NoSystemKeyboardHook{}, "the test's windows stand in");
  };
}

}  // namespace tavren::client::testing
