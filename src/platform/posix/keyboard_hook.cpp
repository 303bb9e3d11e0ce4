/*
 * Reports that no system keyboard hook exists here; the decider is never called.
 */
#include "platform/keyboard_hook.hpp"

namespace tavren::platform {

Result<std::unique_ptr<SystemKeyboardHook>> install_system_keyboard_hook(KeyDecider) {
  return Error::with(NoSystemKeyboardHook{}, "this desktop has no keyboard hook for programs");
}

}  // namespace tavren::platform
