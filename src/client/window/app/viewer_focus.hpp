#pragma once

namespace tavren::client {

// Which of the viewer's windows has the focus, as the session hears of it: the main window's
// own, whether any viewer window has it, and whether a focus event since the last tick may
// have changed that.
class ViewerFocus {
 public:
  bool main_focused() const { return main_focused_; }
  void note_main_focus(bool focused) {
    main_focused_ = focused;
    changed_ = true;
  }
  // A monitor's window keeps its own focus; the tick looks at every window again.
  void note_monitor_focus() { changed_ = true; }

  bool changed() const { return changed_; }
  bool take_changed() {
    const bool was = changed_;
    changed_ = false;
    return was;
  }

  bool any_focused() const { return any_focused_; }
  void set_any_focused(bool focused) { any_focused_ = focused; }

 private:
  bool main_focused_ = false;
  bool changed_ = false;
  bool any_focused_ = false;
};

}  // namespace tavren::client
