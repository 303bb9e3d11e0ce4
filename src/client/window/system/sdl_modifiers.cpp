/*
 * Folds SDL's left and right modifier bits into one flag per kind.
 */
#include "client/window/system/sdl_modifiers.hpp"

#include <SDL_keycode.h>

namespace tavren::client {

Modifiers modifiers_from_sdl(uint16_t mod) {
  const bool altgr = (mod & KMOD_MODE) != 0;
  // Left Alt counts even while AltGr is down.
  const bool alt = (mod & KMOD_LALT) != 0 || ((mod & KMOD_RALT) != 0 && !altgr);
  return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, alt, (mod & KMOD_GUI) != 0};
}

}  // namespace tavren::client
