#pragma once

#include <cstdint>

namespace tavren::media {

// Loss totals of one FEC receiver since it started.
struct FecStats {
  uint64_t frames_counted = 0;
  uint64_t frames_abandoned = 0;
  uint64_t shards_missing = 0;
  uint64_t shards_expected = 0;
  uint64_t bursts = 0;
  uint64_t burst_total = 0;
  uint64_t late_shards = 0;
  uint32_t longest_run = 0;

  friend bool operator==(const FecStats&, const FecStats&) = default;
};

}  // namespace tavren::media
