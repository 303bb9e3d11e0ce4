#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavren::media {

// The last `Length` timing samples, the oldest dropped first; read oldest first. Not locked:
// its owner keeps it on one thread or under its own lock.
template <size_t Length>
class SampleRing {
 public:
  void add(uint32_t sample) {
    samples_[next_] = sample;
    next_ = (next_ + 1) % Length;
    count_ = std::min(count_ + 1, Length);
  }

  std::vector<uint32_t> oldest_first() const {
    std::vector<uint32_t> out;
    out.reserve(count_);
    const size_t oldest = count_ < Length ? 0 : next_;
    for (size_t i = 0; i < count_; ++i)
      out.push_back(samples_[(oldest + i) % Length]);
    return out;
  }

 private:
  std::array<uint32_t, Length> samples_{};
  size_t next_ = 0;
  size_t count_ = 0;
};

}  // namespace tavren::media
