#pragma once

#include <string>

struct SDL_Window;

namespace tavren::client {

// Writes the title into the X11 window's WM_NAME and _NET_WM_NAME as UTF-8 text. SDL
// converts a title through the C library's locale, which stays "C" because the viewer never
// calls setlocale; there Xlib refuses the UTF-8 conversion, so SDL sets no _NET_WM_NAME
// and stores the UTF-8 bytes in WM_NAME typed as Latin-1, and any title beyond ASCII shows
// garbled. Nothing happens on other window systems, which take UTF-8 titles as they are.
void write_utf8_title(SDL_Window* window, const std::string& title);

}  // namespace tavren::client
