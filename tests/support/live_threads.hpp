#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "support/wait_until.hpp"

// The threads of this process as the kernel lists them, so that a test can tell a thread that
// was joined from one still running.
namespace tavren::testing {

std::size_t live_threads();
// Their names, as the system lists them (an unnamed one as an empty name).
std::vector<std::string> thread_names();

// A joined thread can stay listed for a moment while the kernel lets it go; `grace` covers that.
// The kernel tells no one when it does, so this looks again until then.
inline bool live_threads_become(std::size_t count,
                                std::chrono::milliseconds grace = std::chrono::milliseconds(150)) {
  return wait_until([&] { return live_threads() == count; }, grace);
}

}  // namespace tavren::testing
