#pragma once

#include <memory>
#include <optional>

#include "client/window/menu/menu_events.hpp"
#include "client/window/menu/viewer_menu.hpp"
#include "client/window_types/window_types.hpp"

namespace tavren::client {

// The menu: its items, which exist whether or not a bar could be attached, the bar and the
// window it is attached to, and the queue its clicks come through.
class ViewerMenuBar {
 public:
  ViewerMenuItems* items() { return items_ ? &*items_ : nullptr; }
  const ViewerMenuItems* items() const { return items_ ? &*items_ : nullptr; }
  void set_items(ViewerMenuItems items) { items_ = std::move(items); }

  void attach(std::shared_ptr<MenuBar> bar, WindowId window) {
    bar_ = std::move(bar);
    window_ = window;
  }
  bool attached() const { return bar_ && window_; }
  const std::shared_ptr<MenuBar>& bar() const { return bar_; }
  const std::optional<WindowId>& window() const { return window_; }

  MenuEventQueue& clicks() const { return *clicks_; }
  // A queue in place of the process's own, as the tests give one.
  void use_clicks(MenuEventQueue& clicks) { clicks_ = &clicks; }

 private:
  std::shared_ptr<MenuBar> bar_;
  std::optional<WindowId> window_;
  std::optional<ViewerMenuItems> items_;
  MenuEventQueue* clicks_ = &menu_events();
};

}  // namespace tavren::client
