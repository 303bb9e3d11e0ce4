#include "desktop/window/frame_pacing.hpp"

namespace tavren::desktop {

void FramePacing::settle_layout(bool settled) {
  if (settled) {
    layout_unsettled_ = 0;
  } else if (++layout_unsettled_ <= 3) {
    redraw_ = true;
  }
}

}  // namespace tavren::desktop
