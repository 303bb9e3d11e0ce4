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
  // The page's laid-out height matched the drawn one, or not: an unsettled page is drawn
  // again, a few frames at most, should its layout never settle.
  void settle_layout(bool settled);

  // The frame's end: what was asked, and the asks cleared for the next frame.
  bool take_redraw() { return std::exchange(redraw_, false); }
  std::optional<std::chrono::milliseconds> take_repaint_within() {
    return std::exchange(repaint_within_, std::nullopt);
  }

 private:
  bool redraw_ = false;
  int layout_unsettled_ = 0;  // frames in a row drawn again for the page's height to settle
  std::optional<std::chrono::milliseconds> repaint_within_;
};

}  // namespace tavren::desktop
