#include "support/allocation_watch.hpp"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
#define TAVREN_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVREN_ALLOCATION_HOOKS 1
#endif
#endif

#ifdef TAVREN_ALLOCATION_HOOKS
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_current_allocated_bytes();
}
#endif

namespace tavren::testing {

namespace {

// The hooks are process-wide and cannot be removed, so they stay installed and only
// record while a watch is active.
std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};
std::atomic<size_t> peak{0};
// Static TLS in these programs, so reading it in the hook allocates nothing.
thread_local bool counting_here = false;
thread_local size_t counted_here = 0;

#ifdef TAVREN_ALLOCATION_HOOKS
void raise_to(std::atomic<size_t>& cell, size_t value) {
  size_t seen = cell.load(std::memory_order_relaxed);
  while (value > seen && !cell.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

void on_malloc(const volatile void*, size_t size) {
  if (counting_here) ++counted_here;
  if (!watching.load(std::memory_order_relaxed)) return;
  raise_to(largest, size);
  raise_to(peak, __sanitizer_get_current_allocated_bytes());
}
void on_free(const volatile void*) {}

bool install_hooks() {
  return __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
}
#endif

bool hooks_installed() {
#ifdef TAVREN_ALLOCATION_HOOKS
  static const bool installed = install_hooks();
  return installed;
#else
  return false;
#endif
}

size_t current_bytes() {
#ifdef TAVREN_ALLOCATION_HOOKS
  return __sanitizer_get_current_allocated_bytes();
#else
  return 0;
#endif
}

}  // namespace

AllocationWatch::AllocationWatch() {
  hooks_installed();
  start_bytes_ = current_bytes();
  largest.store(0);
  peak.store(start_bytes_);
  watching.store(true);
}

AllocationWatch::~AllocationWatch() {
  watching.store(false);
}

bool AllocationWatch::available() {
  return hooks_installed();
}

size_t AllocationWatch::largest_allocation() const {
  return largest.load();
}

size_t AllocationWatch::peak_above_start() const {
  const size_t top = peak.load();
  return top > start_bytes_ ? top - start_bytes_ : 0;
}

ThreadAllocationCount::ThreadAllocationCount() {
  hooks_installed();
  counted_here = 0;
  counting_here = true;
}

ThreadAllocationCount::~ThreadAllocationCount() {
  counting_here = false;
}

size_t ThreadAllocationCount::count() const {
  return counted_here;
}

}  // namespace tavren::testing
