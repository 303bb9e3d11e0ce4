#pragma once

#include <chrono>

namespace tavren::testing {

// A time limit a test waits within, on the machine's steady clock.
class Deadline {
 public:
  explicit Deadline(std::chrono::steady_clock::duration limit)
      : end_(std::chrono::steady_clock::now() + limit) {}

  bool passed() const { return std::chrono::steady_clock::now() >= end_; }

 private:
  std::chrono::steady_clock::time_point end_;
};

// How long something took, from the stopwatch's making.
class Stopwatch {
 public:
  Stopwatch() : started_(std::chrono::steady_clock::now()) {}

  std::chrono::steady_clock::duration elapsed() const {
    return std::chrono::steady_clock::now() - started_;
  }

 private:
  std::chrono::steady_clock::time_point started_;
};

}  // namespace tavren::testing
