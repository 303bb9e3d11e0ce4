/*
 * Builds a Win32 menu tree from the viewer's menu model and keeps its check marks in step with it.
 * Commands are numbered first, then popups are filled depth first and handed to their parents.
 * Later clicks and mark changes go through the same numbering, which calls back into show_mark to
 * update the system's menu.
 */
#include "client/window/system/win32/native_menu.hpp"

#include <memory>
#include <string>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::client {
namespace {

struct MenuDestroyer {
  void operator()(HMENU menu) const { ::DestroyMenu(menu); }
};
// A menu of its own until a bigger one takes it.
using OwnedMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer>;

Result<OwnedMenu> make_menu(bool popup) {
  OwnedMenu menu(popup ? ::CreatePopupMenu() : ::CreateMenu());
  if (!menu) return platform::last_os_error().context("making a menu");
  return menu;
}

// The command number becomes the item's id in the system's menu, so an item left out of the
// numbering is an error.
Status append_item(HMENU menu, const MenuItem& item, const MenuCommands& commands) {
  const std::optional<uint16_t> command = commands.command_of(item);
  if (!command) return Error(fmt::format("the item \"{}\" has no command", item.text()));
  UINT flags = MF_STRING | (item.is_enabled() ? MF_ENABLED : MF_GRAYED);
  // Only check items carry a mark; the state of other kinds is ignored.
  if (item.kind() == MenuItemKind::Check) flags |= item.is_checked() ? MF_CHECKED : MF_UNCHECKED;
  const std::wstring text = platform::win32::to_wide(item.text());
  if (!::AppendMenuW(menu, flags, UINT_PTR{*command}, text.c_str())) {
    return platform::last_os_error().context(fmt::format("adding the item \"{}\"", item.text()));
  }
  return success();
}

// Declared ahead because entries and submenus call each other, once per nesting level.
Status append_entries(HMENU menu, const Submenu& entries, const MenuCommands& commands);

// The popup is filled before its parent takes it. If any step fails, OwnedMenu destroys it along
// with the popups already inside.
Status append_submenu(HMENU menu, const Submenu& submenu, const MenuCommands& commands) {
  TAVREN_ASSIGN_OR_RETURN(OwnedMenu popup, make_menu(true));
  TAVREN_RETURN_IF_ERROR(append_entries(popup.get(), submenu, commands));
  const std::wstring text = platform::win32::to_wide(submenu.text);
  // With MF_POPUP, the id argument carries the popup's handle instead of a command.
  if (!::AppendMenuW(menu, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(popup.get()),
                     text.c_str())) {
    return platform::last_os_error().context(fmt::format("adding the menu \"{}\"", submenu.text));
  }
  (void)popup.release();  // the menu it went into destroys it
  return success();
}

Status append_entries(HMENU menu, const Submenu& entries, const MenuCommands& commands) {
  for (const MenuEntry& entry : entries.entries) {
    if (const auto* item = std::get_if<MenuItem>(&entry.value)) {
      TAVREN_RETURN_IF_ERROR(append_item(menu, *item, commands));
    } else {
      TAVREN_RETURN_IF_ERROR(append_submenu(menu, std::get<Submenu>(entry.value), commands));
    }
  }
  return success();
}

}  // namespace

Result<NativeMenu> NativeMenu::build(const MenuBar& bar) {
  // Numbering covers the whole bar before any item is appended, since append_item looks its
  // command up.
  TAVREN_ASSIGN_OR_RETURN(MenuCommands commands, MenuCommands::number(bar));
  TAVREN_ASSIGN_OR_RETURN(OwnedMenu menu, make_menu(false));
  for (const Submenu& submenu : bar.menus())
    TAVREN_RETURN_IF_ERROR(append_submenu(menu.get(), submenu, commands));
  // Ownership passes to the NativeMenu; an earlier error return would have destroyed the partial
  // bar.
  return NativeMenu(menu.release(), std::move(commands));
}

NativeMenu::~NativeMenu() {
  // Null after a move, so only the last owner destroys the menu; DestroyMenu takes the attached
  // popups with it.
  if (menu_ != nullptr) ::DestroyMenu(menu_);
}

void NativeMenu::show_mark(uint16_t command, bool checked) const {
  // A command is found in the popups too.
  ::CheckMenuItem(menu_, command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

// The numbering decides which item was meant and calls back with the mark to show; the lambda runs
// show_mark on this menu.
bool NativeMenu::click(uint32_t command, MenuEventQueue& clicks) {
  return commands_.click(
      command, [this](uint16_t at, bool checked) { show_mark(at, checked); }, clicks);
}

void NativeMenu::show_changed_marks() {
  commands_.show_changed_marks([this](uint16_t at, bool checked) { show_mark(at, checked); });
}

}  // namespace tavren::client
