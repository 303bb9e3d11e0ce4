#pragma once

#include <cstdint>
#include <vector>

namespace tavren::adaptive {

// One encoding target.
struct LadderRung {
  uint32_t fps = 0;
  uint32_t kbps = 0;
  friend bool operator==(const LadderRung&, const LadderRung&) = default;
};

// Encoding targets, lightest first.
using BitrateLadder = std::vector<LadderRung>;

// The 13 default rungs, from (30, 800) to (30, 80000).
BitrateLadder default_bitrate_ladder();

// The rung at `index`, or the top rung for any index beyond it. An empty ladder is a
// programming error and aborts.
LadderRung rung_at(const BitrateLadder& ladder, uint64_t index);

}  // namespace tavren::adaptive
