/*
 * Keeps the live samples as size_ entries from head_, wrapping at the end of the storage. The
 * totals always differ by size_. There is no locking here, so callers must serialise access.
 */
#include "client/audio/sample_ring.hpp"

#include <algorithm>

namespace tavren::client {

void SampleRing::append(std::span<const int16_t> samples) {
  const size_t capacity = storage_.size();
  if (capacity == 0) return;
  if (samples.size() > capacity) {
    // Only the newest samples can stay; the rest count as appended and dropped at once.
    const size_t skipped = samples.size() - capacity;
    appended_total_ += skipped;
    removed_total_ += skipped;
    samples = samples.last(capacity);
  }
  // Makes room first, so the copy can't overwrite samples still counted as live.
  if (size_ + samples.size() > capacity) drop_front(size_ + samples.size() - capacity);
  size_t tail = (head_ + size_) % capacity;
  while (!samples.empty()) {
    // Takes at most two runs: with capacity 8 and tail 6, five samples go in as 2 and then 3.
    const size_t run = std::min(samples.size(), capacity - tail);
    std::copy_n(samples.begin(), run, storage_.begin() + static_cast<std::ptrdiff_t>(tail));
    samples = samples.subspan(run);
    size_ += run;
    appended_total_ += run;
    tail = (tail + run) % capacity;
  }
}

void SampleRing::drop_front(size_t count) {
  count = std::min(count, size_);
  if (storage_.empty()) return;
  head_ = (head_ + count) % storage_.size();
  size_ -= count;
  removed_total_ += count;
}

}  // namespace tavren::client
