/*
 * Supplies the default encoding ladder and a clamped lookup into a ladder.
 */
#include "adaptive/bitrate_ladder.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tavren::adaptive {

BitrateLadder default_bitrate_ladder() {
  return {{30, 800},   {30, 1500},  {30, 3000},  {30, 4000},  {60, 5000},  {30, 6500}, {60, 10000},
          {30, 13000}, {60, 20000}, {30, 26000}, {60, 40000}, {30, 52000}, {30, 80000}};
}

LadderRung rung_at(const BitrateLadder& ladder, uint64_t index) {
  // This test must come first: on an empty ladder size() - 1 wraps to the largest value, and the
  // clamp would let any index through.
  if (ladder.empty()) {
    std::fputs("rung_at: index out of range of an empty bitrate ladder\n", stderr);
    std::abort();
  }
  return ladder[std::min<uint64_t>(index, ladder.size() - 1)];
}

}  // namespace tavren::adaptive
