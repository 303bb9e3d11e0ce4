/*
 * Decides at a frame's end whether another follows at once, capping unsettled-layout redraws at
 * three.
 */
#include "desktop/window/frame_pacing.hpp"

namespace tavren::desktop {

bool FramePacing::take_redraw() {
  if (std::exchange(layout_settled_, true)) {
    layout_unsettled_ = 0;
  } else if (++layout_unsettled_ <= 3) {
    redraw_ = true;
  }
  return std::exchange(redraw_, false);
}

}  // namespace tavren::desktop
