/*
 * Hands out one XdgProjection for the whole process, built from the XDG data folder on first use.
 */
#include "desktop/registration/system_projection.hpp"

#include "desktop/registration/xdg_projection.hpp"
#include "platform/xdg_folders.hpp"

namespace tavren::desktop {

HandlerProjection& system_handler_projection() {
  static XdgProjection projection(platform::xdg_data_home());
  return projection;
}

}  // namespace tavren::desktop
