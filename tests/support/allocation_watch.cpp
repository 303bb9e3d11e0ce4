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
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace tavren::testing {

namespace {

// The hooks are process-wide and cannot be removed, so they stay installed and only
// record while a watch is active. They keep the count of bytes held themselves: the
// sanitizer's own figure adds up each thread's tallies without a lock and, with one thread
// allocating what another frees, read 20 MB where 8 MB were held.
std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};
std::atomic<int64_t> held{0};  // below zero when blocks from before the hooks go
std::atomic<int64_t> peak{0};
// Static TLS in these programs, so reading it in the hook allocates nothing.
thread_local bool counting_here = false;
thread_local size_t counted_here = 0;

#ifdef TAVREN_ALLOCATION_HOOKS
template <typename T>
void raise_to(std::atomic<T>& cell, T value) {
  T seen = cell.load(std::memory_order_relaxed);
  while (value > seen && !cell.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

void on_malloc(const volatile void*, size_t size) {
  if (counting_here) ++counted_here;
  const auto bytes = static_cast<int64_t>(size);
  const int64_t now = held.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  if (!watching.load(std::memory_order_relaxed)) return;
  raise_to(largest, size);
  raise_to(peak, now);
}
// Called while the block is still allocated, so its size can be read.
void on_free(const volatile void* block) {
  held.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(block)),
                 std::memory_order_relaxed);
}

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

// As the program starts, so that the count sees nearly every block that is freed later.
[[maybe_unused]] const bool installed_at_start = hooks_installed();

}  // namespace

AllocationWatch::AllocationWatch() {
  hooks_installed();
  start_bytes_ = held.load();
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
  const int64_t top = peak.load();
  return top > start_bytes_ ? static_cast<size_t>(top - start_bytes_) : 0;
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
