#pragma once

#include "client/window/app/viewer_app.hpp"

namespace tavren::client {

// Once a second: the windows' present rates, the pointer positions sent and the warps; then
// the period's counters start again.
void log_tick_diagnostics(ViewerApp& app);

}  // namespace tavren::client
