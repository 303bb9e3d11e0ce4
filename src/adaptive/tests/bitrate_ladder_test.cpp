/*
 * Pins the default ladder's order and frame rates, and how the lookup treats indexes past the end
 * and an empty ladder.
 */
#include "adaptive/bitrate_ladder.hpp"

#include <gtest/gtest.h>

namespace tavren::adaptive {
namespace {

TEST(BitrateLadder, DefaultLadderRisesStrictlyWithItsFrameRates) {
  const BitrateLadder ladder = default_bitrate_ladder();
  // Stops the test on a wrong size, because the last loop reads the 13 entries of fps by ladder
  // index.
  ASSERT_EQ(ladder.size(), 13u);
  for (size_t i = 1; i < ladder.size(); ++i)
    EXPECT_LT(ladder[i - 1].kbps, ladder[i].kbps) << i;
  const std::vector<uint32_t> fps{30, 30, 30, 30, 60, 30, 60, 30, 60, 30, 60, 30, 30};
  for (size_t i = 0; i < ladder.size(); ++i)
    EXPECT_EQ(ladder[i].fps, fps[i]) << i;
}

TEST(BitrateLadder, RungAtClampsToTheTop) {
  const BitrateLadder ladder = default_bitrate_ladder();
  struct Case {
    uint64_t index;
    LadderRung rung;
  };
  // Index 12 is the last rung, so 13 is the first index that gets clamped.
  for (const Case& c : {Case{0, {30, 800}}, Case{4, {60, 5000}}, Case{12, {30, 80000}},
                        Case{13, {30, 80000}}, Case{UINT64_MAX, {30, 80000}}}) {
    EXPECT_EQ(rung_at(ladder, c.index), c.rung) << c.index;
  }
  EXPECT_EQ(rung_at(ladder, ladder.size() - 1), (LadderRung{30, 80000}));  // the demo's rung
}

TEST(BitrateLadderDeathTest, EmptyLadderAborts) {
  // Matching the message tells the deliberate abort from some other crash.
  EXPECT_DEATH((void)rung_at(BitrateLadder{}, 0), "empty bitrate ladder");
}

}  // namespace
}  // namespace tavren::adaptive
