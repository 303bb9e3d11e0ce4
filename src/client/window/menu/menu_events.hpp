#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace tavren::client {

// A click on a menu item, naming the item.
struct MenuEvent {
  std::string id;
  friend bool operator==(const MenuEvent&, const MenuEvent&) = default;
};

// Clicks in the order they were made; read without waiting. A click waits here until some
// handler reads it.
class MenuEventQueue {
 public:
  void push(MenuEvent event);
  std::optional<MenuEvent> try_receive();

 private:
  std::mutex mutex_;
  std::deque<MenuEvent> events_;
};

// The process's queue, which every menu bar fills.
MenuEventQueue& menu_events();

}  // namespace tavren::client
