#include "desktop/instance/focus.hpp"

#include "env/log.hpp"

namespace tavren::desktop {

void pass_focus_right(uint32_t pid) {
  TAVREN_LOG_DEBUG(log::kFocusTarget,
                   "could not pass on the right to take focus: there is no "
                   "foreground right to pass on this desktop",
                   {{"pid", pid}});
}

}  // namespace tavren::desktop
