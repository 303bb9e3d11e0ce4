#pragma once

#include <string>
#include <variant>

#include "client_settings/settings.hpp"
#include "desktop/portal/portal_types.hpp"
#include "desktop/window/launcher_app.hpp"

namespace tavren::desktop {

// What the user asked of a row in one frame.
struct ConnectSaved {
  client_settings::Connection entry;
};
struct EditSaved {
  client_settings::Connection entry;
};
struct ConnectDesktop {
  portal::Desktop desktop;
};
struct SaveDesktop {
  portal::Desktop desktop;
};
struct ShowSession {
  std::string host;
  std::string title;
};
using RowAction = std::variant<ConnectSaved, EditSaved, ConnectDesktop, SaveDesktop, ShowSession>;

// The frame's one action: a button click replaces what a row's activation stored; an
// activation only fills an empty slot.
class RowActionSlot {
 public:
  void clicked(RowAction action) { action_ = std::move(action); }
  void activated(RowAction action) {
    if (!action_) action_ = std::move(action);
  }
  const std::optional<RowAction>& action() const { return action_; }

 private:
  std::optional<RowAction> action_;
};

void apply_row_action(LauncherApp& app, const RowAction& action);

// A saved entry's connect: through its portal, or straight to its broker for a development
// entry, whose credential goes to the viewer through its environment only. Takes a copy: the
// settings it may come from are read again after the start is recorded.
void connect_saved_entry(LauncherApp& app, client_settings::Connection entry);

// The editor page on a copy of a connection.
void open_editor_on(LauncherPages& pages, client_settings::Connection entry);

}  // namespace tavren::desktop
