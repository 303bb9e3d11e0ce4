#pragma once

#include <chrono>
#include <thread>

namespace tavren::testing {

// Checks `condition` every `every` until it holds or `limit` has passed; whether it held. For
// state another process or thread changes without anything to wait on; where a hook exists
// (a future, a recorded event, EventCount), wait on that instead.
template <typename Condition>
bool wait_until(Condition&& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds every = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
}

}  // namespace tavren::testing
