#pragma once

#include <cstdint>

#include "platform/error.hpp"

namespace tavren::client {

// The local demo: one window titled "Tavren (demo)" showing the moving test picture, with
// no server and no network thread. Ends when its window closes.
Status run_demo_window(uint32_t width, uint32_t height);

}  // namespace tavren::client
