#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tavren::platform {

// A clipboard read takes no more than this many UTF-16 units (2 MiB of them), which bounds
// the work a huge clipboard causes.
inline constexpr size_t kClipboardReadUnits = 1'048'576;

// The system clipboard's Unicode text, for any thread: each call opens the clipboard, does its
// work and closes it again, so instances share nothing. The errors say why a read or a write
// did not happen; the caller decides what to make of them (the clipboard lane just tries again
// at its next poll).
class SystemClipboard {
 public:
  virtual ~SystemClipboard() = default;
  // The text up to its first NUL, at most kClipboardReadUnits units of it, with U+FFFD for an
  // unpaired surrogate; nothing when the clipboard holds no text or only an empty one.
  virtual Result<std::optional<std::string>> read_text() = 0;
  // Replaces the clipboard's content with the text, whole: a reader sees it up to a NUL in it.
  virtual Status write_text(std::string_view text) = 0;
};

// The system's clipboard where any thread may use it; nothing where the clipboard belongs to
// the window system and its thread (X11 here, which the window library serves).
std::unique_ptr<SystemClipboard> open_system_clipboard();

}  // namespace tavren::platform
