#include <SDL.h>

#include <algorithm>

#include "client/window/menu/menu_bar_view.hpp"
#include "client/window/menu/window_menu.hpp"
#include "client/window/system/sdl_app_window.hpp"

namespace tavren::client {
namespace {

// A native bar takes its height from the window and leaves the client area as it was asked
// for; the window grows by the strip here instead.
void grow_by_strip(SDL_Window* window, uint32_t strip, double scale) {
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  SDL_SetWindowSize(window, width, height + int(double(strip) / std::max(scale, 1e-3) + 0.5));
}

}  // namespace

// This machine's bar is drawn with the window's own GPU context, in a strip of its top.
Result<std::unique_ptr<WindowMenu>> attach_window_menu(SdlAppWindow& window,
                                                       std::shared_ptr<const MenuBar> bar,
                                                       MenuEventQueue& clicks) {
  if (!window.gpu()) return Error("the window has no GPU context to draw a menu bar with");
  TAVREN_RETURN_IF_ERROR(window.gpu()->make_current(window.sdl()));
  TAVREN_ASSIGN_OR_RETURN(auto view,
                          MenuBarView::create(window.sdl(), std::move(bar), window.gpu(), clicks));
  grow_by_strip(window.sdl(), view->top_strip(), window.scale_factor());
  return std::unique_ptr<WindowMenu>(std::move(view));
}

}  // namespace tavren::client
