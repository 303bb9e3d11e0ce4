#include "adaptive/audio_tiers.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavren::adaptive {
namespace {

AudioTierState top_state() {
  return new_audio_tier_state(default_audio_tiers(), {}, 99);
}

TEST(AudioTiersTest, DefaultTableAndClampedLookup) {
  const auto tiers = default_audio_tiers();
  const std::vector<AudioTier> expected = {
      {12, 1000, 1}, {16, 1000, 1}, {24, 3000, 1}, {32, 3000, 1}};
  EXPECT_EQ(tiers, expected);
  EXPECT_EQ(audio_tier_at(tiers, 2).kbps, 24U);
  EXPECT_EQ(audio_tier_at(tiers, 17).kbps, 32U);
  EXPECT_EQ(top_state().index(), 3U);
}

// One reading on a fresh state at the given index, at a time past the dwell.
TEST(AudioTiersTest, ReadingsChooseTheHighestTierUnderTheScaledRate) {
  struct Case {
    uint32_t measured;
    size_t start;
    size_t index;
    bool changed;
    bool below;
  };
  const Case cases[] = {
      {40, 3, 3, false, false},  // 36 -> tier 3
      {20, 3, 1, true, false},   // 18 -> tier 1, straight down
      {10, 3, 0, true, true},    // 9 -> below the lowest
      {0, 0, 0, false, true},
      {14, 0, 0, false, false},  // 12.6 -> 12 exactly reaches tier 0
      {4294967295U, 3, 3, false, false},
      {40, 0, 0, false, false},  // up needs two confirmations
  };
  for (const auto& c : cases) {
    auto state = new_audio_tier_state(default_audio_tiers(), {}, c.start);
    const auto choice = select_audio_tier(state, c.measured, 10'000);
    EXPECT_EQ(choice.index, c.index) << c.measured;
    EXPECT_EQ(choice.tier, default_audio_tiers()[c.index]) << c.measured;
    EXPECT_EQ(choice.changed, c.changed) << c.measured;
    EXPECT_EQ(choice.below_lowest, c.below) << c.measured;
  }
}

// A sequence of (time, measured) readings and the index after each.
TEST(AudioTiersTest, ClimbsOneStepPerDwellAfterConfirmations) {
  struct Step {
    uint64_t now_ms;
    uint32_t measured;
    size_t index;
  };
  const Step steps[] = {
      {1000, 10, 0},                   // fall from 3 to 0 at once; last change 1000
      {1500, 100, 0},                  // pending 1
      {2900, 100, 0},                  // pending 2 but only 1900 ms since the change
      {3000, 100, 1},                  // dwell reached: one step, never straight to 3
      {3100, 100, 1},                  // pending 1
      {4000, 18, 1},                   // candidate equals the index: pending kept at 1
      {5000, 100, 2},                  // pending 2 and 2000 ms since the last step
      {6000, 100, 2},                  // pending 1
      {6999, 100, 2},                  // pending 2, 1999 ms
      {7000, 100, 3}, {7001, 100, 3},  // already at the top
  };
  auto state = top_state();
  for (const auto& s : steps) {
    EXPECT_EQ(select_audio_tier(state, s.measured, s.now_ms).index, s.index)
        << "at " << s.now_ms << " ms with " << s.measured;
  }
}

TEST(AudioTiersTest, AClockThatRunsBackwardsCountsAsNoDwell) {
  auto state = new_audio_tier_state(default_audio_tiers(), {}, 3);
  select_audio_tier(state, 10, 5000);  // down to 0 at 5000
  select_audio_tier(state, 100, 100);
  EXPECT_EQ(select_audio_tier(state, 100, 200).index, 0U);
  EXPECT_EQ(select_audio_tier(state, 100, 7000).index, 1U);
}

TEST(AudioTiersDeathTest, AnEmptyTableIsAFault) {
  EXPECT_DEATH(new_audio_tier_state({}, {}, 0), "");
}

}  // namespace
}  // namespace tavren::adaptive
