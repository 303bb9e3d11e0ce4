#include "quic/congestion/copa_controller.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "quic/congestion/initial_window.hpp"

namespace tavren::quic {
namespace {

using namespace std::chrono_literals;

// Drives a controller with acknowledgements whose RTT samples the test chooses.
class CopaDriver {
 public:
  explicit CopaDriver(double delta = 0.04) : copa(CopaConfig{delta}, 1200) {}

  void ack(Duration sample, uint64_t bytes = 1200, bool app_limited = false) {
    now += 60ms;
    copa.on_ack(now, now - sample, bytes, app_limited, rtt);
  }
  void end_round(uint64_t last_sent, uint64_t largest_acked) {
    copa.on_sent(now, 1200, last_sent);
    copa.on_end_acks(now, 0, false, largest_acked);
  }
  // Three samples, each in a new standing window, leave the standing RTT at `high` while
  // the minimum stays at `low`: a queueing delay of high - low.
  void build_queue(Duration low, Duration high) {
    ack(low);
    ack(high);
    ack(high);
  }

  CopaController copa;
  Instant now{};
  RttEstimate rtt{100ms, 100ms, 50ms};
};

TEST(CopaController, StartsInSlowStartWithEightyDatagrams) {
  CopaController copa(CopaConfig{0.04}, 1200);
  EXPECT_EQ(copa.window(), 96'000u);
  EXPECT_EQ(copa.initial_window(), 96'000u);
  EXPECT_EQ(copa.min_window(), 4'800u);
  EXPECT_EQ(copa.velocity(), 1u);
  EXPECT_TRUE(copa.in_slow_start());
  EXPECT_EQ(copa.metrics().window, 96'000u);
  EXPECT_FALSE(copa.metrics().ssthresh);
}

TEST(CopaController, IgnoresAcknowledgementsWithoutTiming) {
  CopaDriver d;
  d.rtt = RttEstimate{std::nullopt, 0ms, 0ms};
  d.ack(50ms);
  d.rtt = RttEstimate{100ms, 100ms, 50ms};
  d.ack(0ms);
  EXPECT_EQ(d.copa.window(), 96'000u);
}

TEST(CopaController, ApplicationLimitedAcksNeverMoveTheWindow) {
  CopaDriver d;
  for (int i = 0; i < 5; ++i)
    d.ack(50ms, 1200, true);
  EXPECT_EQ(d.copa.window(), 96'000u);
  EXPECT_TRUE(d.copa.in_slow_start());
}

TEST(CopaController, SlowStartGrowsByTheAckedBytesUntilTheFirstDecrease) {
  CopaDriver d;
  d.ack(50ms);
  d.ack(100ms);  // the standing filter still holds the 50 ms of the window before
  EXPECT_EQ(d.copa.window(), 98'400u);
  EXPECT_TRUE(d.copa.in_slow_start());

  // Now 50 ms of queue: the target rate (1200 / 0.04 / 0.05 = 600 kB/s) is below the
  // current rate (98,400 / 0.1 s), so the window shrinks and slow start ends at once.
  d.ack(100ms);
  EXPECT_FALSE(d.copa.in_slow_start());
  EXPECT_EQ(d.copa.window(), 98'400u - 365u);  // 1200 * 1 * 1200 / (0.04 * 98,400)
}

TEST(CopaController, NoQueueingDelayAlwaysIncreases) {
  CopaDriver d;
  d.copa.on_congestion_event(d.now, d.now, true, 0);  // leaves slow start
  for (int i = 0; i < 3; ++i)
    d.ack(50ms);
  EXPECT_GT(d.copa.window(), 4'800u);
  // The first step: 1200 * 1 * 1200 / (0.04 * 4800) = 7500.
  CopaDriver once;
  once.copa.on_congestion_event(once.now, once.now, true, 0);
  once.ack(50ms);
  EXPECT_EQ(once.copa.window(), 12'300u);
}

TEST(CopaController, PersistentCongestionFallsToTheMinimumWindow) {
  CopaDriver d;
  d.build_queue(50ms, 100ms);
  d.copa.on_congestion_event(d.now, d.now, false, 5000);
  EXPECT_GT(d.copa.window(), 4'800u);  // ordinary loss leaves the window alone
  d.copa.on_congestion_event(d.now, d.now, true, 5000);
  EXPECT_EQ(d.copa.window(), 4'800u);
  EXPECT_EQ(d.copa.velocity(), 1u);
  EXPECT_FALSE(d.copa.in_slow_start());
}

TEST(CopaController, LossyRoundWidensDeltaUntilACleanRoundEnds) {
  CopaDriver d;
  d.ack(50ms, 900);
  d.copa.on_congestion_event(d.now, d.now, false, 100);
  d.end_round(10, 0);  // 100 of 1000 bytes lost: exactly ten per cent
  EXPECT_DOUBLE_EQ(d.copa.loss_fraction(), 0.1);

  std::vector<double> deltas;
  for (int i = 0; i < 6; ++i) {
    d.ack(50ms);
    deltas.push_back(d.copa.delta());
  }
  EXPECT_EQ(deltas, (std::vector<double>{0.08, 0.16, 0.32, 0.5, 0.5, 0.5}));

  d.end_round(20, 9);  // below the round's end: the round goes on
  d.ack(50ms);
  EXPECT_DOUBLE_EQ(d.copa.delta(), 0.5);
  d.end_round(20, 10);
  EXPECT_DOUBLE_EQ(d.copa.loss_fraction(), 0.0);
  d.ack(50ms);
  EXPECT_DOUBLE_EQ(d.copa.delta(), 0.04);
}

TEST(CopaController, VelocityDoublesWhileTheWindowKeepsFalling) {
  CopaDriver d;
  d.build_queue(50ms, 100ms);  // first decrease: the velocity baseline is taken
  d.end_round(5, 0);
  std::vector<uint64_t> velocities;
  for (int i = 0; i < 5; ++i) {
    d.ack(100ms);
    velocities.push_back(d.copa.velocity());
  }
  EXPECT_EQ(velocities, (std::vector<uint64_t>{1, 1, 1, 2, 4}));

  // Without a round's end the velocity is left alone.
  d.end_round(6, 0);
  d.ack(100ms);
  EXPECT_EQ(d.copa.velocity(), 4u);
}

TEST(CopaController, MtuUpdateOnlyRaisesTheWindow) {
  CopaDriver d;
  d.copa.on_mtu_update(1500);
  EXPECT_EQ(d.copa.window(), 96'000u);
  EXPECT_EQ(d.copa.min_window(), 6'000u);
  d.copa.on_congestion_event(d.now, d.now, true, 0);
  EXPECT_EQ(d.copa.window(), 6'000u);
  d.copa.on_mtu_update(2000);
  EXPECT_EQ(d.copa.window(), 8'000u);
  d.copa.on_mtu_update(1200);
  EXPECT_EQ(d.copa.window(), 8'000u);
  EXPECT_EQ(d.copa.initial_window(), 96'000u);
}

TEST(CopaController, CloneIsIndependent) {
  CopaDriver d;
  const auto copy = d.copa.clone();
  d.ack(50ms);
  EXPECT_EQ(copy->window(), 96'000u);
  EXPECT_EQ(d.copa.window(), 97'200u);
  const auto made = copa_factory(CopaConfig{0.1})(Instant{}, 1000);
  EXPECT_EQ(made->window(), 80'000u);
}

TEST(InitialWindow, FollowsRfc9002) {
  EXPECT_EQ(initial_window_formula(1200), 12'000u);
  EXPECT_EQ(initial_window_formula(1472), 14'720u);
  EXPECT_EQ(initial_window_formula(9000), 18'000u);
  EXPECT_EQ(initial_window_formula(0), 10u);
}

}  // namespace
}  // namespace tavren::quic
