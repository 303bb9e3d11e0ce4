#include "client/window/menu/menu_events.hpp"

namespace tavren::client {

void MenuEventQueue::push(MenuEvent event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

std::optional<MenuEvent> MenuEventQueue::try_receive() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return std::nullopt;
  MenuEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

MenuEventQueue& menu_events() {
  static MenuEventQueue queue;
  return queue;
}

}  // namespace tavren::client
