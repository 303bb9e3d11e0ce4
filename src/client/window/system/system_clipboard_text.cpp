#include "client/window/system/system_clipboard_text.hpp"

#include <SDL.h>

#include <string.h>

#include <memory>

#include "client/window/system/clipboard_read_limit.hpp"
#include "env/log.hpp"
#include "platform/clipboard.hpp"

namespace tavren::client {
namespace {

struct SdlFree {
  void operator()(char* text) const { SDL_free(text); }
};

void log_failure(const Error& error) {
  log::debug(log::kClipboardBackendTarget, error.message(), {{"error", error.full()}});
}

}  // namespace

std::optional<std::string> system_clipboard_text() {
  // The system's own clipboard where it has one for any thread; SDL's, served by the window
  // loop, elsewhere.
  if (const auto clipboard = platform::open_system_clipboard()) {
    auto text = clipboard->read_text();
    if (text.ok()) return std::move(text).value();
    log_failure(text.error());
    return std::nullopt;
  }
  // Asking SDL_HasClipboardText first would fetch the whole text twice on X11; an empty
  // answer means the same.
  SDL_ClearError();
  const std::unique_ptr<char, SdlFree> text(SDL_GetClipboardText());
  if (text == nullptr || *text == '\0') {
    if (const char* error = SDL_GetError(); *error != '\0')
      log::debug(log::kClipboardBackendTarget, "clipboard: could not read the text",
                 {{"error", error}});
    return std::nullopt;
  }
  // SDL hands over a C string, so the text already ends at its first NUL; its length is
  // looked for only as far as the unit limit can reach. Another program may have put any
  // bytes there.
  const std::string_view start(text.get(), ::strnlen(text.get(), kClipboardReadBytes));
  return repaired_clipboard_text(start);
}

void set_system_clipboard_text(std::string_view text) {
  if (const auto clipboard = platform::open_system_clipboard()) {
    if (const Status written = clipboard->write_text(text); !written.ok())
      log_failure(written.error());
    return;
  }
  // SDL takes a C string, so a text with a NUL is stored up to it, as readers would see it.
  const std::string terminated(text);
  if (SDL_SetClipboardText(terminated.c_str()) != 0)
    log::debug(log::kClipboardBackendTarget, "clipboard: SetClipboardData refused the write",
               {{"error", SDL_GetError()}});
}

}  // namespace tavren::client
