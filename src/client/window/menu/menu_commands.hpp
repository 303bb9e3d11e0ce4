#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/window/menu/menu_events.hpp"
#include "client/window/menu/menu_model.hpp"
#include "platform/error.hpp"

namespace tavren::client {

// A bar's items under the numbers a native menu knows them by: the system's click names a
// 16-bit command, not the item's identifier. The items are numbered from 1 in the order they
// stand in the bar, submenus included. Main thread only.
class MenuCommands {
 public:
  // Shows a check item's mark on the native menu.
  using ShowMark = std::function<void(uint16_t command, bool checked)>;

  // Fails when the bar holds more items than a command can number.
  static Result<MenuCommands> number(const MenuBar& bar);

  std::optional<uint16_t> command_of(const MenuItem& item) const;
  size_t size() const { return entries_.size(); }

  // The system's click on `command`: a check item's mark turns over, shown at once, and only
  // then is the click queued, so the handler reads the new mark. False for a command no item
  // has.
  bool click(uint32_t command, const ShowMark& show, MenuEventQueue& clicks);
  // Shows every mark the viewer changed since it was last shown.
  void show_changed_marks(const ShowMark& show);

 private:
  struct Entry {
    MenuItem item;
    bool shown_mark = false;
  };
  void add(const Submenu& menu);

  std::vector<Entry> entries_;  // command n is entries_[n - 1]
};

}  // namespace tavren::client
