/*
 * Tests the limiter that thins out a repeated log line, and the helper that adds the number held
 * back to its fields. The times are invented offsets from one start, so no test has to sleep.
 */
#include "env/repeat_limiter.hpp"

#include <gtest/gtest.h>

namespace tavren::log {
namespace {

using namespace std::chrono_literals;
using Clock = RepeatLimiter::Clock;

struct Step {
  std::chrono::milliseconds at;       // since the start
  std::optional<uint64_t> held_back;  // nothing: the line is held back
};

struct Case {
  const char* name;
  size_t burst;
  std::vector<Step> steps;
};

TEST(RepeatLimiter, LetsABurstThroughThenOneAnIntervalWithTheCountHeldBack) {
  // In the first case three lines pass at 0 ms, the ones at 0 and 999 ms are held back, and the
  // line at 1000 ms passes with the count 2, which then starts again. In the third case the step
  // back to 1000 ms does not move the interval: 6000 ms passes because it is one second after 5000
  // ms.
  const Case cases[] = {
      {"a burst at one instant, then the interval",
       3,
       {{0ms, 0},
        {0ms, 0},
        {0ms, 0},
        {0ms, {}},
        {999ms, {}},
        {1000ms, 2},
        {1000ms, {}},
        {1500ms, {}},
        {2000ms, 2}}},
      {"lines further apart than the interval all pass",
       1,
       {{0ms, 0}, {1000ms, 0}, {5000ms, 0}, {5001ms, {}}, {9000ms, 1}}},
      {"a clock that went back counts as no time",
       1,
       {{5000ms, 0}, {1000ms, {}}, {5999ms, {}}, {6000ms, 2}}},
      {"without a burst the first line still passes", 0, {{0ms, 0}, {10ms, {}}, {1010ms, 1}}},
  };
  const Clock::time_point start = Clock::now();
  for (const auto& c : cases) {
    RepeatLimiter limiter(c.burst, 1s);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const auto pass = limiter.admit(start + step.at);
      ASSERT_EQ(pass.has_value(), step.held_back.has_value()) << c.name << ", line " << i;
      if (pass) {
        EXPECT_EQ(pass->held_back, *step.held_back) << c.name << ", line " << i;
      }
    }
  }
}

TEST(RepeatLimiter, TheCountHeldBackIsAFieldOnlyWhenThereIsOne) {
  // A count of 0 leaves the fields as they were.
  const auto plain = with_held_back({{"monitor_id", 1}}, RepeatLimiter::Pass{0});
  ASSERT_EQ(plain.size(), 1u);
  const auto counted = with_held_back({{"monitor_id", 1}}, RepeatLimiter::Pass{41});
  ASSERT_EQ(counted.size(), 2u);
  EXPECT_EQ(counted[1].name, "suppressed");
  EXPECT_EQ(counted[1].value, "41");
}

}  // namespace
}  // namespace tavren::log
