#include "client/window/system/sdl_keyboard_grab.hpp"

#include <SDL.h>

namespace tavren::client {
namespace {

Status install_sdl_keyboard_grab() {
  // A full grab also takes the keyboard, not the pointer alone; and Alt+Tab goes to the
  // host instead of SDL minimising a full-screen window that holds the keyboard.
  if (SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, "1") != SDL_TRUE ||
      SDL_SetHint(SDL_HINT_ALLOW_ALT_TAB_WHILE_GRABBED, "0") != SDL_TRUE) {
    return Error("SDL refused the keyboard grab");
  }
  return success();
}

}  // namespace

KeyboardHook& viewer_keyboard_hook() {
  static KeyboardHook hook(install_sdl_keyboard_grab);
  return hook;
}

}  // namespace tavren::client
