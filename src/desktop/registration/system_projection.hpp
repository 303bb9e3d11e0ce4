#pragma once

#include "desktop/registration/handler_projection.hpp"

namespace tavren::desktop {

// The projection of this system: the desktop's own files under the XDG data folder here;
// none on Windows, whose shell reads the registry itself.
HandlerProjection& system_handler_projection();

}  // namespace tavren::desktop
