#pragma once

#include <optional>
#include <string>
#include <variant>

#include "client_settings/settings.hpp"

namespace tavren::desktop {

// The pages of the central panel.
struct ListPage {};
// The connection editor: a copy of one entry, written only by Save or Remove.
struct EditorPage {
  client_settings::Connection connection;  // an empty id: never saved
  std::string portal_text;                 // the Portal field, without "https://"
  std::optional<std::string> error;        // the form's message
  bool confirm_remove = false;             // the removal question is showing
  bool focus_name = true;                  // the name field takes the focus when first drawn
};
using ConnectionEditor = EditorPage;
struct SettingsPage {
  int tab = 0;  // Display
};
using LauncherView = std::variant<ListPage, EditorPage, SettingsPage>;

// The "Connect to a server" dialog's state.
struct ConnectDialog {
  std::string address;
  std::optional<std::string> error;
};

// Which page shows, and what is open over it.
struct LauncherPages {
  LauncherView view = ListPage{};
  std::optional<ConnectDialog> connect_dialog;
  bool ticket_dialog_open = false;
  bool shortcuts_open = false;
  bool popup_was_open = false;  // a dialog or a menu was open when the last frame ended
};

}  // namespace tavren::desktop
