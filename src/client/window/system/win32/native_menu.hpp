#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>

#include "client/window/menu/menu_commands.hpp"
#include "client/window/menu/menu_events.hpp"
#include "client/window/menu/menu_model.hpp"
#include "platform/error.hpp"

namespace tavren::client {

// The system's menu bar made from the viewer's: a popup for each menu and submenu, a string
// item for each item, its text as it stands ("&" marks the access letter and the system
// shows what follows a tab on the right), checked as the item's mark is. Destroyed with its
// popups when it goes, so it must be off every window by then. Main thread only.
class NativeMenu {
 public:
  static Result<NativeMenu> build(const MenuBar& bar);
  ~NativeMenu();
  NativeMenu(NativeMenu&& other) noexcept
      : menu_(std::exchange(other.menu_, nullptr)), commands_(std::move(other.commands_)) {}
  NativeMenu& operator=(NativeMenu&&) = delete;
  NativeMenu(const NativeMenu&) = delete;
  NativeMenu& operator=(const NativeMenu&) = delete;

  HMENU handle() const { return menu_; }
  // The command the system names `item` by in a click.
  std::optional<uint16_t> command_of(const MenuItem& item) const {
    return commands_.command_of(item);
  }
  // The system's click on `command` (a WM_COMMAND from this menu): the item's mark turns
  // over, here and in the viewer's item, and then the click is queued. False for a command
  // of no item.
  bool click(uint32_t command, MenuEventQueue& clicks);
  // Checks and unchecks the items whose marks the viewer changed since the last time.
  void show_changed_marks();

 private:
  NativeMenu(HMENU menu, MenuCommands commands) : menu_(menu), commands_(std::move(commands)) {}
  void show_mark(uint16_t command, bool checked) const;

  HMENU menu_;
  MenuCommands commands_;
};

}  // namespace tavren::client
