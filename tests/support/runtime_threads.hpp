#pragma once

#include <cstdlib>
#include <string>

namespace tavren::testing {

// How many threads a test's network runtime runs: `usual`, or TAVREN_TEST_RUNTIME_THREADS
// when it names a count (the ThreadSanitizer run tries two and four).
inline int runtime_threads(int usual) {
  const char* set = std::getenv("TAVREN_TEST_RUNTIME_THREADS");
  if (set == nullptr) return usual;
  try {
    const int threads = std::stoi(set);
    return threads > 0 && threads <= 64 ? threads : usual;
  } catch (const std::exception&) {
    return usual;
  }
}

}  // namespace tavren::testing
