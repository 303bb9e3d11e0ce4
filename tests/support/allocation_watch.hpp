#pragma once

#include <cstddef>
#include <cstdint>

namespace tavren::testing {

// Watches the heap while it lives, through the sanitizer allocator's hooks: the largest
// single allocation and the most bytes held above the level at its start. Without a
// sanitizer build nothing is watched and `available` is false.
class AllocationWatch {
 public:
  AllocationWatch();
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  static bool available();
  size_t largest_allocation() const;
  size_t peak_above_start() const;

 private:
  int64_t start_bytes_ = 0;
};

// Counts the allocations its own thread makes while it lives (none are counted, and
// `AllocationWatch::available` is false, without a sanitizer build).
class ThreadAllocationCount {
 public:
  ThreadAllocationCount();
  ~ThreadAllocationCount();
  ThreadAllocationCount(const ThreadAllocationCount&) = delete;
  ThreadAllocationCount& operator=(const ThreadAllocationCount&) = delete;

  size_t count() const;
};

}  // namespace tavren::testing
