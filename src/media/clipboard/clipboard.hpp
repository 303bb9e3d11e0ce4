#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavren::media {

// The local clipboard, as text. Failures never reach the caller: a read that cannot get
// text gives nothing, a write that cannot complete is dropped, and the backend logs why.
// A backend may be called from any thread; a call may block for a few milliseconds while
// another process holds the clipboard.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // The clipboard's text as UTF-8; nothing when it holds no text or cannot be opened.
  virtual std::optional<std::string> read_clipboard_text() = 0;
  // Replaces the clipboard's content with the text.
  virtual void write_clipboard_text(std::string_view text) = 0;
};

}  // namespace tavren::media
