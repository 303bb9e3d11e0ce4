/*
 * Keeps the latest rungs by overwriting the oldest.
 */
#include "media/session/recent_rungs.hpp"

namespace tavren::media {

void RecentRungs::add(uint64_t rung) {
  ring_[next_] = rung;
  next_ = (next_ + 1) % kKept;
  if (count_ < kKept) ++count_;
}

std::vector<uint64_t> RecentRungs::in_order() const {
  std::vector<uint64_t> rungs;
  rungs.reserve(count_);
  // After 300 adds next_ is 44, also the oldest; after 3 adds it is 0.
  const size_t oldest = (next_ + kKept - count_) % kKept;
  for (size_t i = 0; i < count_; ++i)
    rungs.push_back(ring_[(oldest + i) % kKept]);
  return rungs;
}

}  // namespace tavren::media
