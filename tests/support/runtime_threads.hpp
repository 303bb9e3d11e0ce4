#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>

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

// While it lives, runs `io` on as many more threads as the run asks for beside the test
// thread that drives it (none unless TAVREN_TEST_RUNTIME_THREADS says more than one).
class ExtraRuntimeThreads {
 public:
  explicit ExtraRuntimeThreads(asio::io_context& io) {
    for (int i = 1; i < runtime_threads(1); ++i)
      threads_.emplace_back([this, &io] {
        while (!done_)
          io.run_for(std::chrono::milliseconds(2));
      });
  }
  ExtraRuntimeThreads(const ExtraRuntimeThreads&) = delete;
  ExtraRuntimeThreads& operator=(const ExtraRuntimeThreads&) = delete;
  ~ExtraRuntimeThreads() {
    done_ = true;
    for (auto& thread : threads_)
      thread.join();
  }

 private:
  std::atomic<bool> done_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tavren::testing
