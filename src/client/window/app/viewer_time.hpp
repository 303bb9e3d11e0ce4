#pragma once

#include <chrono>

namespace tavren::client {

// The window side's clock: injected, so that tests move it.
using TimePoint = std::chrono::steady_clock::time_point;

}  // namespace tavren::client
