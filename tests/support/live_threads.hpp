#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <thread>

// The threads of this process as the kernel lists them, so that a test can tell a thread that
// was joined from one still running.
namespace tavren::testing {

inline std::size_t live_threads() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// A joined thread can stay listed for a moment while the kernel lets it go; `grace` covers that.
inline bool live_threads_become(std::size_t count,
                                std::chrono::milliseconds grace = std::chrono::milliseconds(150)) {
  const auto give_up = std::chrono::steady_clock::now() + grace;
  while (live_threads() != count) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tavren::testing
