#include "platform/keyboard_layout.hpp"

#include <windows.h>

#include <cstdint>

namespace tavren::platform {

// The layout of the thread whose window has the keyboard: each thread has a layout of its own.
bool keyboard_layout_is_korean() {
  const DWORD thread = ::GetWindowThreadProcessId(::GetForegroundWindow(), nullptr);
  const HKL layout = ::GetKeyboardLayout(thread);
  const auto language = static_cast<LANGID>(reinterpret_cast<std::uintptr_t>(layout) & 0xffff);
  return PRIMARYLANGID(language) == LANG_KOREAN;
}

}  // namespace tavren::platform
