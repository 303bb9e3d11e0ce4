#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavren::client {

// The system clipboard's text now; nothing when it holds none. Needs the window system.
std::optional<std::string> system_clipboard_text();
// Replaces the system clipboard's content with the text. Needs the window system.
void set_system_clipboard_text(std::string_view text);

}  // namespace tavren::client
