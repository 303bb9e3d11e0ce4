/*
 * Checks the capped window, the bandwidth estimate and the log event against a scripted inner
 * controller. The fixture hands a fake to the controller under test and keeps a raw pointer to it,
 * so a test can change the inner window midway. Time is simulated: ack_at places acks at chosen
 * offsets from a fixed start, and each ack 200 ms or more after the last sample's end closes a new
 * sample. Offsets within a test must rise, since elapsed time is counted as zero when the clock
 * goes back.
 */
#include "quic/congestion/bounded_controller.hpp"

#include <gtest/gtest.h>

#include "env/log.hpp"

namespace tavren::quic {
namespace {

using namespace std::chrono_literals;

// Stands in for BBR: a window the test sets, and a record of what reached it.
struct FakeInner final : CongestionController {
  // Shared with the test, so the counts can be read although the controller owns the fake.
  struct Seen {
    int sent = 0, acks = 0, end_acks = 0, congestion = 0;
    uint16_t mtu = 0;
  };
  explicit FakeInner(uint64_t w, std::shared_ptr<Seen> s) : cwnd(w), seen(std::move(s)) {}

  void on_sent(Instant, uint64_t, uint64_t) override { ++seen->sent; }
  void on_ack(Instant, Instant, uint64_t, bool, const RttEstimate&) override { ++seen->acks; }
  void on_end_acks(Instant, uint64_t, bool, std::optional<uint64_t>) override { ++seen->end_acks; }
  void on_congestion_event(Instant, Instant, bool, uint64_t) override { ++seen->congestion; }
  void on_mtu_update(uint16_t mtu) override { seen->mtu = mtu; }
  uint64_t window() const override { return cwnd; }
  ControllerMetrics metrics() const override { return {cwnd, std::nullopt, std::nullopt}; }
  std::unique_ptr<CongestionController> clone() const override {
    // The clone gets a record of its own, so hooks on a copy do not show up in the original's
    // counts.
    return std::make_unique<FakeInner>(cwnd, std::make_shared<Seen>());
  }
  uint64_t initial_window() const override { return 240'000; }

  uint64_t cwnd;
  std::shared_ptr<Seen> seen;
};

// Must match the message in log_cap word for word, or the lookups find nothing.
const char* const kCapEvent = "cc: the window cap and the two estimates it is a product of";

class BoundedTest : public ::testing::Test {
 protected:
  void make(const BoundedConfig& config, uint64_t inner_window) {
    auto inner = std::make_unique<FakeInner>(inner_window, seen);
    // Taken before the move; it stays valid until the controller is replaced or destroyed, and a
    // second make() sets it anew.
    fake = inner.get();
    controller = std::make_unique<BoundedController>(config, start, 1200, std::move(inner));
  }
  // One acknowledgement `after` the start of the test.
  void ack_at(Duration after, uint64_t bytes, bool app_limited = false) {
    const Instant now = start + after;
    // The last of the three RTT values is the minimum, the only one the wrapper itself reads. The
    // send time is merely passed on.
    controller->on_ack(now, now - 50ms, bytes, app_limited, RttEstimate{60ms, 50ms, 50ms});
  }

  Instant start = Instant{} + 1h;
  std::shared_ptr<FakeInner::Seen> seen = std::make_shared<FakeInner::Seen>();
  FakeInner* fake = nullptr;
  std::unique_ptr<BoundedController> controller;
  // Four times a 50 ms RTT is 200 ms of bandwidth, less than the 250 ms budget, so in these tests
  // the floor decides the sender's cap.
  const BoundedConfig sender{ControllerRole::sender, 0.0, 4.0, 250};
  // The floor is 250,000 bytes at 50 ms, and the doubled product passes it only above 2,500,000
  // bytes per second.
  const BoundedConfig forwarder{ControllerRole::forwarder, 5'000'000.0, 2.0, 250};
};

TEST_F(BoundedTest, FollowsBbrUntilASampleGivesABandwidth) {
  make(sender, 3'000'000);
  EXPECT_EQ(controller->window(), 3'000'000u);
  ack_at(100ms, 100'000);  // the sample is still open
  EXPECT_EQ(controller->window(), 3'000'000u);
  EXPECT_EQ(controller->bandwidth(), 0.0);
  EXPECT_EQ(controller->initial_window(), 240'000u);
}

TEST_F(BoundedTest, SenderCapIsTheFloorInTheWorkedExample) {
  // 2,500,000 bytes over 250 ms: 10,000,000 bytes per second; 50 ms of minimum RTT.
  make(sender, 3'000'000);
  ack_at(250ms, 2'500'000);
  EXPECT_DOUBLE_EQ(controller->bandwidth(), 10'000'000.0);
  // The product 10e6 * 0.05 * 4 = 2,000,000 loses to the 250 ms queue budget.
  EXPECT_EQ(controller->floor(), 2'500'000u);
  EXPECT_EQ(controller->window(), 2'500'000u);
  // An inner window below the cap comes through untouched.
  fake->cwnd = 1'000'000;
  EXPECT_EQ(controller->window(), 1'000'000u);
  EXPECT_EQ(controller->metrics().window, 1'000'000u);
}

TEST_F(BoundedTest, ForwarderFloorIsTheFloorRateOverTheMinimumRtt) {
  make(forwarder, 10'000'000);
  ack_at(250ms, 250'000);  // 1,000,000 bytes per second
  // cap = max(1e6 * 0.05 * 2, 5e6 * 0.05) = 250,000.
  EXPECT_EQ(controller->floor(), 250'000u);
  EXPECT_EQ(controller->window(), 250'000u);
}

TEST_F(BoundedTest, FloorNeverFallsBelowTheInitialWindow) {
  make(sender, 10'000'000);
  ack_at(250ms, 1'000);  // 4,000 bytes per second
  // The queue budget gives just 1,000 bytes here, so ten datagrams of 1200 win.
  EXPECT_EQ(controller->floor(), 12'000u);
  EXPECT_EQ(controller->window(), 12'000u);
  controller->on_mtu_update(1500);
  EXPECT_EQ(seen->mtu, 1500);
  // Ten datagrams of 1500 would be 15,000, but the formula stops at 14,720.
  EXPECT_EQ(controller->floor(), 14'720u);
}

TEST_F(BoundedTest, SamplesRiseFastAndFallSlowly) {
  make(forwarder, 1);
  ack_at(250ms, 250'000);  // 1e6 B/s
  ack_at(500ms, 750'000);  // 3e6 B/s: half-way up
  EXPECT_DOUBLE_EQ(controller->bandwidth(), 2'000'000.0);
  ack_at(750ms, 0);  // no bytes: not used
  EXPECT_DOUBLE_EQ(controller->bandwidth(), 2'000'000.0);
  // The empty sample still moved the start to 750 ms, so this one spans 250 ms: 0.875 * 2,000,000
  // + 0.125 * 1,000,000 = 1,875,000.
  ack_at(1000ms, 250'000);  // 1e6 B/s: an eighth of the way down
  EXPECT_DOUBLE_EQ(controller->bandwidth(), 1'875'000.0);
}

TEST_F(BoundedTest, ApplicationLimitedSamplesCountOnlyForTheForwarder) {
  for (const auto& config : {sender, forwarder}) {
    make(config, 1);
    ack_at(100ms, 750'000);
    // Exactly a quarter is already too much for the sender, as the comparison is strict; the
    // forwarder takes the sample at 4,000,000 bytes per second.
    ack_at(250ms, 250'000, true);  // a quarter of the sample was application-limited
    const bool used = config.role == ControllerRole::forwarder;
    EXPECT_EQ(controller->bandwidth() > 0.0, used);
    ack_at(500ms, 250'000);  // the next sample starts anyway
    EXPECT_GT(controller->bandwidth(), 0.0);
  }
}

TEST_F(BoundedTest, CapEventAtMostOncePerSecondAfterAnEstimate) {
  log::Capture capture;
  make(sender, 3'000'000);
  // Closes an empty sample and still moves the log time to 1100 ms, which is why the ack at 1350
  // ms logs nothing.
  ack_at(1100ms, 0);  // a second has passed, but there is no estimate yet
  EXPECT_TRUE(capture.with_message(kCapEvent).empty());
  ack_at(1350ms, 2'500'000);  // 10e6 B/s; less than a second since the last look
  EXPECT_TRUE(capture.with_message(kCapEvent).empty());
  ack_at(2100ms, 0);
  ack_at(2400ms, 0);
  ack_at(3100ms, 0);
  const auto events = capture.with_message(kCapEvent);
  // The events come at 2100 and 3100 ms, each a full second after the log time before it; 2400 ms
  // is too early. The empty samples leave the estimate as it was.
  ASSERT_EQ(events.size(), 2u);
  const auto& e = events[0];
  EXPECT_EQ(e.target, "vesk::link");
  EXPECT_EQ(e.level, log::Level::Info);
  EXPECT_EQ(e.field("cc_mode"), "sender");
  EXPECT_EQ(e.field("cc_rate_kbps"), "80000");
  EXPECT_EQ(e.field("cc_min_rtt_ms"), "50");
  // The plain product 10,000,000 * 0.05, without the multiple of 4 that the cap applies.
  EXPECT_EQ(e.field("cc_bdp"), "500000");
  EXPECT_EQ(e.field("cc_floor"), "2500000");
  EXPECT_EQ(e.field("cc_budget_ms"), "250");
  EXPECT_EQ(e.field("cc_cap"), "2500000");
  EXPECT_EQ(e.field("cc_inner"), "3000000");
}

TEST_F(BoundedTest, PassesHooksToBbrAndClonesIt) {
  make(sender, 5000);
  controller->on_sent(start, 1200, 1);
  controller->on_end_acks(start, 0, false, 1);
  controller->on_congestion_event(start, start, false, 1200);
  // At 10 ms the sample stays open, so no cap hides the inner windows compared below.
  ack_at(10ms, 1200);
  EXPECT_EQ(seen->sent, 1);
  EXPECT_EQ(seen->end_acks, 1);
  EXPECT_EQ(seen->congestion, 1);
  EXPECT_EQ(seen->acks, 1);
  const auto copy = controller->clone();
  fake->cwnd = 7000;
  EXPECT_EQ(copy->window(), 5000u);
  EXPECT_EQ(controller->window(), 7000u);

  int made = 0;
  const auto factory = bounded_factory(sender, [&](Instant, uint64_t) {
    ++made;
    return std::make_unique<FakeInner>(42, std::make_shared<FakeInner::Seen>());
  });
  // A new controller has no estimate, so the inner window of 42 shows through even though it is
  // far below the floor.
  EXPECT_EQ(factory(start, 1200)->window(), 42u);
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace tavren::quic
