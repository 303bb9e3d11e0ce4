/*
 * Cuts a menu text at its first tab, then drops the "&" marks in one pass.
 */
#include "client/window/menu/menu_label.hpp"

namespace tavren::client {

MenuLabel parse_menu_label(std::string_view label) {
  MenuLabel parsed;
  const size_t tab = label.find('\t');
  if (tab != std::string_view::npos) {
    parsed.shortcut = std::string(label.substr(tab + 1));
    label = label.substr(0, tab);
  }
  for (size_t i = 0; i < label.size(); ++i) {
    // An "&" at the very end has no letter to mark and stays as text.
    if (label[i] != '&' || i + 1 == label.size()) {
      parsed.text += label[i];
      continue;
    }
    ++i;
    // The first marked letter wins: "A&&B &C" gives "A&B C" with access_at 4.
    if (label[i] != '&' && !parsed.access_at) parsed.access_at = parsed.text.size();
    parsed.text += label[i];
  }
  return parsed;
}

}  // namespace tavren::client
