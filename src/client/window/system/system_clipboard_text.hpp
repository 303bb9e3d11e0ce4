#pragma once

#include <optional>
#include <string>

namespace tavren::client {

// The system clipboard's text now; nothing when it holds none. Needs the window system.
std::optional<std::string> system_clipboard_text();

}  // namespace tavren::client
