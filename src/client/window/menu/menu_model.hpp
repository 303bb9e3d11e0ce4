#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tavren::client {

enum class MenuItemKind { Plain, Check };

// One menu item, as a handle: copies share the item, so the menu bar and the viewer see the
// same check mark. Each item gets an identifier of its own in this process when it is made.
// Main thread only.
class MenuItem {
 public:
  static MenuItem plain(std::string text, bool enabled = true);
  static MenuItem check(std::string text, bool enabled, bool checked);

  const std::string& id() const { return state_->id; }
  const std::string& text() const { return state_->text; }
  MenuItemKind kind() const { return state_->kind; }
  bool is_enabled() const { return state_->enabled; }
  bool is_checked() const { return state_->checked; }
  void set_checked(bool checked) { state_->checked = checked; }

 private:
  struct State {
    std::string id;
    std::string text;
    MenuItemKind kind = MenuItemKind::Plain;
    bool enabled = true;
    bool checked = false;
  };
  explicit MenuItem(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

struct MenuEntry;

// A menu: its text ("&" marks the access letter) and its entries in order.
struct Submenu {
  std::string text;
  std::vector<MenuEntry> entries;
};

struct MenuEntry {
  std::variant<MenuItem, Submenu> value;
};

// The bar of a window's menus, in order.
class MenuBar {
 public:
  void append(Submenu menu) { menus_.push_back(std::move(menu)); }
  const std::vector<Submenu>& menus() const { return menus_; }

 private:
  std::vector<Submenu> menus_;
};

}  // namespace tavren::client
