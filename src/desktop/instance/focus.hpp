#pragma once

#include <cstdint>

namespace tavren::desktop {

// Allows process `pid` to bring its window to the front, so that the running launcher can
// come forward when it is handed over to; a refusal is only logged.
void pass_focus_right(uint32_t pid);

}  // namespace tavren::desktop
