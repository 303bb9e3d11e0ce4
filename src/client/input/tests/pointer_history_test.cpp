/*
 * Feeds pointer positions and host reports to PointerHistory at chosen times and checks which
 * reports count as echoes of moves already sent. A second test fills the history past its limit.
 * The last one records samples and video rectangles into PointerStats and compares the text made
 * from them. Times are passed in as arguments, so nothing here sleeps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client/input/pointer_history.hpp"
#include "client/input/pointer_stats.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;
using Clock = PointerHistory::Clock;

TEST(PointerHistoryTest, TellsEchoesOfOurOwnMovesFromMovesTheHostMadeItself) {
  struct Report {
    std::chrono::milliseconds at;
    uint16_t x, y;
    bool explained;
  };
  struct Case {
    std::string name;
    std::vector<std::pair<std::chrono::milliseconds, uint16_t>> sent;  // at, x = y
    std::vector<Report> reports;
    std::chrono::milliseconds echo_window;
  };
  // 1256 and 744 each lie exactly 256 from the sent 1000. At 249 ms a miss by 257 is still
  // excused, but it matches no echo, so the window stays 0.
  const std::vector<Case> cases{
      {"within 256 of what we sent, 100 ms later",
       {{0ms, 1000}},
       {{100ms, 1256, 744, true}},
       100ms},
      {"257 away, while our move may still be on its way",
       {{0ms, 1000}},
       {{249ms, 1257, 1000, true}},
       0ms},
      {"far away, our last move 300 ms old, twice",
       {{0ms, 1000}},
       {{300ms, 30000, 30000, false}, {400ms, 30000, 30000, true}},
       100ms},
      {"nothing sent at all", {}, {{0ms, 5, 5, false}}, 0ms},
      {"what we sent is forgotten after 750 ms", {{0ms, 1000}}, {{751ms, 1000, 1000, false}}, 0ms},
      {"a quicker echo shrinks the window by 2 %",
       {{0ms, 1000}, {1000ms, 2000}},
       {{200ms, 1000, 1000, true}, {1100ms, 2000, 2000, true}},
       196ms},
  };
  for (const Case& c : cases) {
    PointerHistory history;
    const Clock::time_point start{};
    auto sent = c.sent.begin();
    for (const Report& report : c.reports) {
      // Pushes what was sent up to this report. The iterator carries over between reports, so both
      // lists must be in ascending time.
      for (; sent != c.sent.end() && sent->first <= report.at; ++sent)
        history.push(start + sent->first, sent->second, sent->second);
      // A call can change later answers: 30000 is refused at 300 ms, then accepted at 400 ms.
      EXPECT_EQ(history.explain(start + report.at, report.x, report.y), report.explained)
          << c.name << " at " << report.at.count() << " ms";
    }
    // In the last case echoes take 200 ms, then 100 ms, and 200 less 2 % is 196.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(history.echo_window()),
              c.echo_window)
        << c.name;
  }
}

TEST(PointerHistoryTest, KeepsAtMost4096PositionsTheOldestGoingFirst) {
  PointerHistory history;
  const Clock::time_point start{};
  // All pushes share one instant, so age removes nothing; the ten extra ones push out exactly the
  // ten at 60000.
  for (uint32_t i = 0; i < PointerHistory::kMaxSamples + 10; ++i)
    history.push(start, i < 10 ? 60000 : 0, 0);
  EXPECT_EQ(history.size(), PointerHistory::kMaxSamples);
  EXPECT_FALSE(history.explain(start + 300ms, 60000, 0)) << "the first positions are gone";
}

TEST(PointerStatsTest, RangesReversalsAndRectanglesOfOnePeriod) {
  PointerStats stats;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // x rises, falls and rises again, two reversals; y falls, then rises, one. The NaN is left out
  // of the raw range, which runs from 10 to 40.
  const std::vector<std::tuple<uint16_t, uint16_t, double>> moves{
      {100, 500, 10.0}, {300, 500, 30.0}, {200, 400, nan}, {400, 400, 40.0}, {400, 600, 40.0}};
  for (const auto& [x, y, wx] : moves) {
    record_pointer_sample(stats, x, y, wx, 5.0);
    record_video_rect(stats, PixelRect{0, 0, uint32_t(x), 10});
  }
  // Widths 100 and 400 come twice but are listed once, in order of first appearance.
  record_video_rect(stats, PixelRect{0, 0, 100, 10});
  EXPECT_EQ(describe_pointer_stats(3, stats),
            "m3:n=5 x=100..400 y=400..600 spread=300x200 raw=30x0px rev=2x1 "
            "rects=[(0, 0, 100, 10), (0, 0, 300, 10), (0, 0, 200, 10), (0, 0, 400, 10)]");

  // Period 2 is passed before period 0, yet 0 must be printed first. With position 0, rfind tests
  // for a prefix.
  PointerStats still;
  record_pointer_sample(still, 7, 7, 1.0, 1.0);
  EXPECT_EQ(describe_pointer_stats({{2, stats}, {0, still}})
                .rfind("m0:n=1 x=7..7 y=7..7 spread=0x0 raw=0x0px rev=0x0 rects=[]  m2:n=5 ", 0),
            0u);
}

}  // namespace
}  // namespace tavren::client
