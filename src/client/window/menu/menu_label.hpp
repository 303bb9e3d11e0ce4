#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavren::client {

// A menu text as a bar shows it: "&View" is "View" with V as its access letter ("&&" is a
// plain "&"), and what follows a tab is the shortcut, shown apart on the right.
struct MenuLabel {
  std::string text;
  std::optional<size_t> access_at;  // byte offset of the access letter in `text`
  std::string shortcut;
  friend bool operator==(const MenuLabel&, const MenuLabel&) = default;
};

MenuLabel parse_menu_label(std::string_view label);

}  // namespace tavren::client
