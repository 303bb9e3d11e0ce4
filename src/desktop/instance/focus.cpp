/*
 * Asks the platform to let another process take the foreground and logs a refusal at debug level,
 * without telling the caller.
 */
#include "desktop/instance/focus.hpp"

#include <fmt/format.h>

#include "env/log.hpp"
#include "platform/window_focus/window_focus.hpp"

namespace tavren::desktop {

void pass_focus_right(uint32_t pid) {
  const Status passed = platform::allow_foreground(pid);
  if (passed.ok()) return;
  TAVREN_LOG_DEBUG(
      log::kFocusTarget,
      fmt::format("could not pass on the right to take focus: {}", passed.error().full()),
      {{"pid", pid}});
}

}  // namespace tavren::desktop
