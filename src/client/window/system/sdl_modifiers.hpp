#pragma once

#include <cstdint>

#include "client/window_types/window_types.hpp"

namespace tavren::client {

// The modifiers held, from SDL's modifier bits. AltGr comes as Right Alt with the mode bit:
// it types characters, so it never counts as Alt, and AltGr letters run no Ctrl+Alt shortcut.
Modifiers modifiers_from_sdl(uint16_t mod);

}  // namespace tavren::client
