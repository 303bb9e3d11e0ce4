/*
 * Recognises the pointer move that the viewer's own warp causes.
 */
#include "client/window/app/viewer_pointer.hpp"

#include <cmath>

namespace tavren::client {

bool ViewerPointer::swallow_warp_echo(float x, float y) {
  const auto warp = std::exchange(warp_echo_, std::nullopt);
  // Each axis is compared alone, and a difference of exactly 2 still matches.
  if (!warp || std::fabs(warp->first - x) > 2.0f || std::fabs(warp->second - y) > 2.0f) {
    return false;
  }
  ++cursor_.warps.swallowed;
  return true;
}

}  // namespace tavren::client
