#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "client/window/app/viewer_time.hpp"
#include "client/window/flyout/flyout_menu.hpp"

namespace tavren::client {

// The full-screen menu, while the main window is in full screen: the menu, when it last laid
// itself out, and whether it has the pointer, whose events then go to it first.
class ViewerFlyout {
 public:
  FlyoutMenu* menu() const { return menu_.get(); }
  void open(std::unique_ptr<FlyoutMenu> menu, TimePoint now) {
    menu_ = std::move(menu);
    last_pass_ = now;
  }
  void close() {
    menu_.reset();
    has_pointer_ = false;
  }

  bool has_pointer() const { return has_pointer_; }
  void set_has_pointer(bool has) { has_pointer_ = has; }

  // The seconds since the menu's last pass, this one counted from `now`.
  double start_pass(TimePoint now) {
    const double seconds = std::chrono::duration<double>(now - last_pass_).count();
    last_pass_ = now;
    return seconds;
  }

 private:
  std::unique_ptr<FlyoutMenu> menu_;
  TimePoint last_pass_;
  bool has_pointer_ = false;
};

}  // namespace tavren::client
