#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace tavren::desktop {

// When the window draws its next frame, beside input: at once after a change this frame
// did not draw, or within a page's wait for its work.
class FramePacing {
 public:
  // The state changed after this frame drew it: the next frame comes at once.
  void redraw() { redraw_ = true; }
  // A page waits for work: a frame comes within `within` (the soonest ask wins).
  void repaint_within(std::chrono::milliseconds within) {
    repaint_within_ = repaint_within_ ? std::min(*repaint_within_, within) : within;
  }
  // A part's laid-out height (the page's, a dialog's) matched the drawn one in this frame, or
  // not: a frame with an unsettled part is drawn again, a few frames in a row at most, should
  // a layout never settle.
  void settle_layout(bool settled) { layout_settled_ = layout_settled_ && settled; }

  // The frame's end: what was asked, and the asks cleared for the next frame.
  bool take_redraw();
  std::optional<std::chrono::milliseconds> take_repaint_within() {
    return std::exchange(repaint_within_, std::nullopt);
  }

 private:
  bool redraw_ = false;
  bool layout_settled_ = true;  // every part that said so in this frame had settled
  int layout_unsettled_ = 0;    // frames in a row drawn again for the layout to settle
  std::optional<std::chrono::milliseconds> repaint_within_;
};

}  // namespace tavren::desktop
