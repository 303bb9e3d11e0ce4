#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iterator>

#include "support/wait_until.hpp"

// The threads of this process as the kernel lists them, so that a test can tell a thread that
// was joined from one still running.
namespace tavren::testing {

inline std::size_t live_threads() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// A joined thread can stay listed for a moment while the kernel lets it go; `grace` covers that.
// The kernel tells no one when it does, so this looks again until then.
inline bool live_threads_become(std::size_t count,
                                std::chrono::milliseconds grace = std::chrono::milliseconds(150)) {
  return wait_until([&] { return live_threads() == count; }, grace);
}

}  // namespace tavren::testing
