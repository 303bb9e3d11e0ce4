/*
 * Flattens a bar's menu tree into a numbered table, then carries clicks and check marks between
 * that table and a native menu. The numbers are list positions, so the table is filled once and
 * never reordered. click and show_changed_marks both record the mark last shown, so a mark turned
 * by a click is not shown a second time.
 */
#include "client/window/menu/menu_commands.hpp"

#include <limits>

#include <fmt/format.h>

namespace tavren::client {

// Walks depth first: a submenu's items take their numbers before the entry that follows it, and
// the submenu itself takes none.
void MenuCommands::add(const Submenu& menu) {
  for (const MenuEntry& entry : menu.entries) {
    if (const auto* item = std::get_if<MenuItem>(&entry.value)) {
      entries_.push_back(Entry{*item, item->is_checked()});
    } else {
      add(std::get<Submenu>(entry.value));
    }
  }
}

Result<MenuCommands> MenuCommands::number(const MenuBar& bar) {
  MenuCommands commands;
  for (const Submenu& menu : bar.menus())
    commands.add(menu);
  constexpr size_t kMost = std::numeric_limits<uint16_t>::max();
  // Numbers start at 1, so 65535 items still fit in 16 bits and 0 names no item.
  if (commands.entries_.size() > kMost) {
    return Error(fmt::format("{} menu items are more than the {} a menu can number",
                             commands.entries_.size(), kMost));
  }
  return commands;
}

std::optional<uint16_t> MenuCommands::command_of(const MenuItem& item) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].item.id() == item.id()) return uint16_t(i + 1);
  }
  return std::nullopt;
}

bool MenuCommands::click(uint32_t command, const ShowMark& show, MenuEventQueue& clicks) {
  if (command == 0 || command > entries_.size()) return false;
  Entry& entry = entries_[command - 1];
  if (entry.item.kind() == MenuItemKind::Check) {
    const bool checked = !entry.item.is_checked();
    entry.item.set_checked(checked);
    entry.shown_mark = checked;
    show(uint16_t(command), checked);
  }
  clicks.push(MenuEvent{entry.item.id()});
  return true;
}

void MenuCommands::show_changed_marks(const ShowMark& show) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (entry.item.kind() != MenuItemKind::Check || entry.shown_mark == entry.item.is_checked())
      continue;
    entry.shown_mark = entry.item.is_checked();
    show(uint16_t(i + 1), entry.shown_mark);
  }
}

}  // namespace tavren::client
