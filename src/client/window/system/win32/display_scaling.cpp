#include "client/window/system/display_scaling.hpp"

#include <SDL.h>

namespace tavren::client {

// SDL declares per-monitor (v2) DPI awareness as its video starts, and with scaling on its
// sizes and pointer positions are logical pixels, its drawable physical ones: their ratio is
// the window's scale factor, as GetDpiForWindow gives it.
void use_display_scaling() {
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "1");
}

}  // namespace tavren::client
