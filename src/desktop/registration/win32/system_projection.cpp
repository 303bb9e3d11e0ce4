/*
 * Hands out one shared NoProjection, so a registration change projects nothing here.
 */
#include "desktop/registration/system_projection.hpp"

namespace tavren::desktop {

HandlerProjection& system_handler_projection() {
  static NoProjection projection;
  return projection;
}

}  // namespace tavren::desktop
