#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavren::client {

// The system clipboard's text now, up to its first NUL and at most kClipboardReadUnits
// UTF-16 units of it; nothing when it holds none or cannot be read. Needs the window system.
std::optional<std::string> system_clipboard_text();
// Replaces the system clipboard's content with the text; a refused write is dropped. Needs
// the window system.
void set_system_clipboard_text(std::string_view text);

}  // namespace tavren::client
