#pragma once

#include <cstdint>

namespace tavren::desktop {

// Allows process `pid` to bring its window to the front. This desktop has no such right to
// pass on: the running window raises itself when it is handed over to, so this only logs.
void pass_focus_right(uint32_t pid);

}  // namespace tavren::desktop
