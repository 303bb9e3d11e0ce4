/*
 * Checks the decisions behind moving media to the direct path, falling back from it and
 * redialling. They work on a plain state value and take the time in milliseconds as an argument,
 * so the tests step through minutes without waiting. A move is noted with `note_direct_attempt`,
 * its end with `note_fallback`, which schedules a redial; `take_due_redial` claims that redial and
 * `back_off_direct_retry` sets the next one after a failure.
 */
#include "session/direct_path/direct_path_retry.hpp"

#include <gtest/gtest.h>

#include "env/log.hpp"

namespace tavren::session {
namespace {

TEST(P2pMediaSetting, OnlyATrimmedZeroTurnsMovingOff) {
  // The setting is compared as text, not read as a number or a boolean, so "00" and "false" leave
  // moving on.
  const struct {
    const char* value;  // null: unset
    bool enabled;
  } cases[] = {{nullptr, true}, {"0", false}, {" 0 ", false}, {"00", true},
               {"false", true}, {"", true},   {"1", true}};
  for (const auto& c : cases) {
    const auto setting = c.value ? std::optional<std::string>(c.value) : std::nullopt;
    EXPECT_EQ(p2p_media_enabled(setting), c.enabled) << (c.value ? c.value : "unset");
  }
}

TEST(TypicalRelayRtt, IsTheUpperMedianOfTheLast32) {
  DirectPathRetryState state;
  EXPECT_FALSE(typical_relay_rtt(state).has_value());
  push_relay_rtt(state, 70);
  EXPECT_EQ(typical_relay_rtt(state), 70u);
  state = {};
  for (uint32_t rtt : {40u, 10u, 30u, 20u})
    push_relay_rtt(state, rtt);
  // Sorted, the samples are 10, 20, 30, 40; with an even count the higher of the middle two is
  // taken, so 30 and not 20 or 25.
  EXPECT_EQ(typical_relay_rtt(state), 30u);
  // 32 more samples push the first four out.
  for (int i = 0; i < 32; ++i)
    push_relay_rtt(state, 500);
  EXPECT_EQ(state.relayed_rtts.size(), 32u);
  EXPECT_EQ(typical_relay_rtt(state), 500u);
}

// A handle that stands for a direct connection: the decision only passes it along or lets
// it go, and never touches the connection.
std::shared_ptr<quic::Connection> some_connection() {
  static int owner_stand_in = 0;
  // The aliasing constructor joins an owner whose deleter does nothing to a pointer that must not
  // be dereferenced. The pointer is not null, which is how a test tells a connection passed along
  // from one let go.
  return std::shared_ptr<quic::Connection>(std::shared_ptr<int>(&owner_stand_in, [](int*) {}),
                                           reinterpret_cast<quic::Connection*>(&owner_stand_in));
}

TEST(DecideMediaPath, MovesWithinTheTypicalRelayRttPlusItsAllowance) {
  // The limit itself still moves: 25 passes against a typical 20, and 26 does not. The allowance
  // is not one fixed share, being 5 at 20 ms and 20 at 100 ms.
  const struct {
    std::optional<uint32_t> typical;
    uint32_t direct;
    bool enabled;
    bool on_relay;
    bool moves;
  } cases[] = {
      {std::nullopt, 900, true, true, true},  // nothing measured yet: always taken
      {20, 25, true, true, true},             // allowance 5
      {20, 26, true, true, false},
      {100, 120, true, true, true},  // allowance 20
      {100, 121, true, true, false},
      {20, 1, false, true, false},  // moving turned off
      {20, 1, true, false, false},  // already direct
  };
  for (const auto& c : cases) {
    log::Capture capture;
    DirectPathRetryState state;
    if (c.typical) push_relay_rtt(state, *c.typical);
    // A move without a matching fall-back is what marks the media as already direct.
    if (!c.on_relay) state.moves = 1;
    const auto chosen = decide_media_path(state, some_connection(), c.direct, c.enabled);
    EXPECT_EQ(chosen != nullptr, c.moves) << c.direct << " vs " << c.typical.value_or(0);
    const auto line = capture.with_message(c.moves ? "p2p: moving this session's media to the "
                                                     "direct path"
                                                   : "p2p: keeping this session's media on the "
                                                     "relay");
    // Either decision logs exactly one line, and the relay figure is left out of it when nothing
    // was measured.
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].field("direct_rtt_ms"), std::to_string(c.direct));
    EXPECT_EQ(line[0].field("relayed_typical_rtt_ms").has_value(), c.typical.has_value());
  }
}

TEST(DirectSilence, FallsBackAtTheFirstTickThreeSecondsAfterTheLastGrowth) {
  DirectPathRetryState state;
  note_direct_attempt(state, 1000);
  DirectLiveness live{10, std::nullopt};
  // Growing every tick: never silent.
  for (uint64_t now = 1000; now <= 10000; now += 250) {
    ++live.received_datagrams;
    EXPECT_FALSE(describe_direct_silence(state, live, now).has_value()) << now;
  }
  // The count stops at 10000 ms.
  uint64_t now = 10250;
  // The last growth was seen at 10'000, so the ticks from 10'250 to 12'750 stay quiet and the one
  // at 13'000 reports.
  for (; !describe_direct_silence(state, live, now); now += 250) {
  }
  EXPECT_EQ(now, 10000u + 3000u);
  EXPECT_EQ(describe_direct_silence(state, live, now),
            "nothing arrived on the direct path for 3000 ms");

  // A close is reported even though the datagram count grew in the same tick, so it takes
  // precedence over fresh arrivals.
  live.closed = "closed by the peer: error 0";
  ++live.received_datagrams;
  EXPECT_EQ(describe_direct_silence(state, live, now + 250),
            "the direct connection closed: closed by the peer: error 0");
  // Back on the relay the direct connection is only watched.
  note_fallback(state, now + 250);
  EXPECT_FALSE(describe_direct_silence(state, live, now + 10000).has_value());
}

TEST(RedialSchedule, StartsAfterTheFirstDelayAndBacksOffTo300Seconds) {
  DirectPathRetryState state = new_retry_state(std::nullopt);
  // A failed first attempt schedules nothing.
  back_off_direct_retry(state, 0);
  EXPECT_FALSE(state.next_redial_ms.has_value());

  note_direct_attempt(state, 1'000);
  note_fallback(state, 21'000);
  // Direct time runs from the move at 1'000 to the fall-back at 21'000.
  EXPECT_EQ(state.direct_time_ms, 20'000u);
  EXPECT_EQ(state.fallbacks, 1u);
  std::vector<uint64_t> waits;
  uint64_t now = 21'000;
  for (int failures = 0; failures < 7; ++failures) {
    const uint64_t due = *state.next_redial_ms;
    // One millisecond early must not claim the redial; the due time itself does.
    EXPECT_FALSE(take_due_redial(state, due - 1));
    ASSERT_TRUE(take_due_redial(state, due));
    EXPECT_FALSE(take_due_redial(state, due));  // taken once
    waits.push_back(due - now);
    // Each wait is counted from the end of the redial before it, not from when that redial was
    // due.
    now = due + 500;  // the redial's run
    back_off_direct_retry(state, now);
  }
  // The delay doubles from 15'000 up to 240'000; the next doubling would give 480'000 and is held
  // at 300'000.
  EXPECT_EQ(waits,
            (std::vector<uint64_t>{15'000, 30'000, 60'000, 120'000, 240'000, 300'000, 300'000}));
  // A successful move resets the delay for the next fall-back.
  note_direct_attempt(state, now);
  EXPECT_FALSE(state.next_redial_ms.has_value());
  note_fallback(state, now + 100);
  EXPECT_EQ(*state.next_redial_ms, now + 100 + 15'000);
}

TEST(RedialSchedule, AGivenFirstDelayReplacesTheDefault) {
  DirectPathRetryState state = new_retry_state(2'000);
  note_direct_attempt(state, 0);
  note_fallback(state, 100);
  EXPECT_EQ(state.next_redial_ms, 2'100u);
  back_off_direct_retry(state, 3'000);
  // The back-off doubles the given delay too: 3'000 plus twice 2'000.
  EXPECT_EQ(state.next_redial_ms, 7'000u);
}

}  // namespace
}  // namespace tavren::session
