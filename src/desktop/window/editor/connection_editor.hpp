#pragma once

#include <optional>
#include <string>
#include <variant>

#include "client_settings/settings.hpp"
#include "desktop/window/launcher_app.hpp"

namespace tavren::desktop::editor {

// The editor for an entry: its portal without the leading "https://" prefixes, no message,
// no removal question, the focus on the name.
ConnectionEditor open_connection_editor(const client_settings::Connection& connection);

// "Remove “Office”? ..." with the trimmed name, or "this connection" for a blank one.
std::string removal_question(std::string_view name);

// Save's check: the entry to save, or the form's message. An empty name wins over a bad
// portal address.
std::variant<client_settings::Connection, std::string> entry_to_save(
    const ConnectionEditor& editor);

// The editor page for one frame: the form, then what its buttons and choices asked for,
// each write followed by a fresh read of the file.
void show_connection_editor_frame(LauncherApp& app, ConnectionEditor& editor);

}  // namespace tavren::desktop::editor
