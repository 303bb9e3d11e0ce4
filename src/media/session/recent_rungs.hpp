#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavren::media {

// The rungs of the latest admitted video packets, in a ring of fixed size, so that a session
// of any length holds the same few.
class RecentRungs {
 public:
  static constexpr size_t kKept = 256;

  void add(uint64_t rung);
  // Oldest first.
  std::vector<uint64_t> in_order() const;

 private:
  std::array<uint64_t, kKept> ring_{};
  size_t next_ = 0;
  size_t count_ = 0;
};

}  // namespace tavren::media
