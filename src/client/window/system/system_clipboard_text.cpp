#include "client/window/system/system_clipboard_text.hpp"

#include <SDL.h>

namespace tavren::client {

std::optional<std::string> system_clipboard_text() {
  if (SDL_HasClipboardText() != SDL_TRUE) return std::nullopt;
  char* text = SDL_GetClipboardText();
  if (text == nullptr) return std::nullopt;
  std::string copy(text);
  SDL_free(text);
  if (copy.empty()) return std::nullopt;
  return copy;
}

void set_system_clipboard_text(std::string_view text) {
  const std::string terminated(text);
  SDL_SetClipboardText(terminated.c_str());
}

}  // namespace tavren::client
