#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include "client/window/system/sdl_modifiers.hpp"

namespace tavren::client {
namespace {

TEST(SdlModifiers, AltGrIsNeverAltWhileEitherAltKeyOtherwiseIs) {
  struct Case {
    uint16_t mod;
    Modifiers held;
  };
  const Case cases[] = {
      {KMOD_LCTRL | KMOD_LALT, {false, true, true, false}},
      {KMOD_RCTRL | KMOD_RALT, {false, true, true, false}},
      // AltGr on a layout that has it, with a real Ctrl: a character, not Ctrl+Alt.
      {KMOD_LCTRL | KMOD_RALT | KMOD_MODE, {false, true, false, false}},
      {KMOD_LCTRL | KMOD_MODE, {false, true, false, false}},
      // Left Alt held beside AltGr is still Alt.
      {KMOD_LCTRL | KMOD_LALT | KMOD_RALT | KMOD_MODE, {false, true, true, false}},
      {KMOD_RSHIFT | KMOD_LGUI | KMOD_NUM | KMOD_CAPS, {true, false, false, true}},
      {KMOD_NONE, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(modifiers_from_sdl(c.mod), c.held) << "mod " << c.mod;
  }
}

}  // namespace
}  // namespace tavren::client
