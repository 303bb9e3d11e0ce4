#include "media/session/echo_probe.hpp"

#include <gtest/gtest.h>

namespace tavren::media {
namespace {

using namespace std::chrono_literals;

TEST(EchoProbe, OneEchoIsOutAtATimeUntilItIsAnsweredOrItsPatienceRunsOut) {
  const SessionClock::time_point t0 = SessionClock::time_point{} + 1h;
  EchoProbe probe;
  ASSERT_EQ(probe.due(t0), 1u);
  probe.sent(1, t0);
  EXPECT_EQ(probe.due(t0 + 4999ms), std::nullopt);
  EXPECT_EQ(probe.on_reply(1, t0 + 30ms), 30u);
  EXPECT_EQ(probe.on_reply(1, t0 + 40ms), std::nullopt);  // answered already

  ASSERT_EQ(probe.due(t0 + 250ms), 2u);
  probe.sent(2, t0 + 250ms);
  ASSERT_EQ(probe.due(t0 + 5250ms), 3u);  // unanswered for its patience: a new one
  probe.sent(3, t0 + 5250ms);
  EXPECT_EQ(probe.on_reply(2, t0 + 5300ms), std::nullopt);  // a stale reply ends the wait too
  EXPECT_EQ(probe.due(t0 + 5300ms), 4u);
  EXPECT_EQ(probe.rtt_ms(), 30u);

  probe.sent(4, t0 + 5300ms);
  EXPECT_EQ(probe.on_reply(4, t0), 0u);  // a clock that went back counts as no time
  probe.sent(5, t0);
  probe.forget();
  EXPECT_EQ(probe.on_reply(5, t0 + 10ms), std::nullopt);
}

}  // namespace
}  // namespace tavren::media
