#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/unbounded_queue.hpp"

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
  MenuEventQueue() : MenuEventQueue(UnboundedQueue<MenuEvent>::make()) {}

  void push(MenuEvent event) { (void)sender_.send(std::move(event)); }
  std::optional<MenuEvent> try_receive() { return receiver_.try_receive(); }

 private:
  using Ends = std::pair<UnboundedQueue<MenuEvent>::Sender, UnboundedQueue<MenuEvent>::Receiver>;
  explicit MenuEventQueue(Ends ends)
      : sender_(std::move(ends.first)), receiver_(std::move(ends.second)) {}

  UnboundedQueue<MenuEvent>::Sender sender_;
  UnboundedQueue<MenuEvent>::Receiver receiver_;
};

// The menu library's click queue is process-wide: every menu
// bar of the process fills this one, and the window's per-iteration handler drains it.
MenuEventQueue& menu_events();

}  // namespace tavren::client
