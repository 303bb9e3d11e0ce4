/*
 * Checks the state a session carries for its direct path, from its creation through arming with a
 * trial to the policy gate, along with the slots shared with the punch. Ownership of the probe
 * channel is the recurring concern: it must survive arming, be released when policy forbids the
 * path, and pass cleanly in and out of its slot. A watched channel makes that visible by reporting
 * when its receiver is gone.
 */
#include "session/direct_path/direct_path_state.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "env/log.hpp"
#include "support/socket_address_text.hpp"

namespace tavren::session {
namespace {

using protocol::Candidate;
using protocol::CandidateKind;
using protocol::CandidatePair;

using tavren::testing::address;

protocol::PairOutcome outcome_of(const CandidatePair& pair,
                                 std::optional<uint32_t> rtt_ms = std::nullopt) {
  protocol::PairOutcome outcome;
  outcome.pair = pair;
  outcome.rtt_ms = rtt_ms;
  return outcome;
}

// A probe channel whose shared state the test keeps, to see when its receiver goes.
struct WatchedChannel {
  explicit WatchedChannel(asio::io_context& io)
      : state(std::make_shared<quic::ProbeState>(io.get_executor())) {}
  // The receiver shares `state` with the watcher, so its end can be seen after the channel has
  // been moved elsewhere. The flag belongs to the state and not to one receiver, so the tests take
  // a single channel from each watcher.
  quic::ProbeChannel channel() const { return {nullptr, quic::ProbeReceiver(state)}; }
  bool released() const { return state->receiver_gone; }
  std::shared_ptr<quic::ProbeState> state;
};

protocol::SessionGrant native_grant(std::optional<std::string> pin) {
  protocol::NativeHandoff native;
  native.media_token = "media-token";
  native.host_cert_sha256 = std::move(pin);
  protocol::SessionGrant grant;
  grant.handoff.value = native;
  return grant;
}

TEST(DirectTrial, OnlyANativeGrantWithAPinHasOneAndItKeepsThePathAliveEverySecond) {
  log::Capture capture;
  // Neither a native grant without a pin nor an external grant gives a trial, and the log check
  // below shows that neither is reported as a trial that went wrong.
  EXPECT_FALSE(p2p_trial_config(native_grant(std::nullopt), nullptr));
  protocol::SessionGrant external;
  external.handoff.value = protocol::ExternalHandoff{};
  EXPECT_FALSE(p2p_trial_config(external, nullptr));
  EXPECT_TRUE(capture.with_message("p2p: no direct handshake trial").empty());

  // A SHA-256 written in hex has 64 characters, so the pin has a valid form though it belongs to
  // no certificate here.
  const auto trial = p2p_trial_config(native_grant(std::string(64, 'a')), nullptr);
  ASSERT_TRUE(trial.has_value());
  EXPECT_EQ(trial->config->alpn, "vesk-media/1");
  // One second is well below the 3000 ms of silence that ends a direct path, so an idle path still
  // shows arrivals in time.
  EXPECT_EQ(trial->config->transport->keep_alive, std::chrono::seconds(1));
}

TEST(DirectPathState, ArmingGivesReportAndConnectionSlotsExactlyWithATrial) {
  asio::io_context io;
  WatchedChannel probes(io);
  auto state = new_direct_path_state({Candidate{CandidateKind::Host, address("10.0.0.2:4000")}},
                                     probes.channel());
  ASSERT_NE(state.outcome, nullptr);
  EXPECT_EQ(state.handshake_report, nullptr);

  // Arming takes the state by move and returns it, so the result must be assigned back before
  // further use.
  state = arm_direct_path(std::move(state), DirectTrial{});
  EXPECT_TRUE(state.trial.has_value());
  EXPECT_NE(state.handshake_report, nullptr);
  EXPECT_NE(state.direct_connection, nullptr);

  // Arming again without a trial has to clear the slots made by the first arming, while the
  // candidates and the probe channel stay.
  state = arm_direct_path(std::move(state), std::nullopt);
  EXPECT_FALSE(state.trial.has_value());
  EXPECT_EQ(state.handshake_report, nullptr);
  EXPECT_EQ(state.direct_connection, nullptr);
  EXPECT_EQ(state.candidates.size(), 1u);
  EXPECT_FALSE(probes.released());
}

TEST(DirectPathState, ThePolicyGateEmptiesAForbiddenStateAndReleasesItsProbeChannel) {
  asio::io_context io;
  log::Capture capture;
  const char* const line =
      "direct path: off for this session by the tenant's policy; nothing is offered or probed";
  WatchedChannel kept(io);
  auto allowed = apply_direct_path_policy(
      arm_direct_path(new_direct_path_state({Candidate{}}, kept.channel()), DirectTrial{}), true);
  EXPECT_EQ(allowed.candidates.size(), 1u);
  EXPECT_TRUE(allowed.probes.has_value());
  EXPECT_TRUE(capture.with_message(line).empty());

  WatchedChannel dropped(io);
  auto forbidden = apply_direct_path_policy(
      arm_direct_path(new_direct_path_state({Candidate{}}, dropped.channel()), DirectTrial{}),
      false);
  // The `forbidden` state is still alive at this point, so the release comes from the gate itself
  // and not from the state's end.
  EXPECT_TRUE(dropped.released());
  EXPECT_TRUE(forbidden.candidates.empty());
  EXPECT_FALSE(forbidden.probes || forbidden.trial || forbidden.outcome ||
               forbidden.handshake_report || forbidden.direct_connection);
  const auto logged = capture.with_message(line);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].target, "vesk_media::punch");
  // The allowed state still holds its channel, so the forbidden one's release did not touch it.
  EXPECT_FALSE(kept.released());
}

TEST(PunchOutcome, UnpublishedMeansOneUnansweredOutcomePerPairInOrder) {
  const CandidatePair first{{CandidateKind::Host, address("10.0.0.2:4000")},
                            {CandidateKind::Host, address("10.0.0.9:5000")}};
  const CandidatePair second{{CandidateKind::Host, address("10.0.0.2:4000")},
                             {CandidateKind::ServerReflexive, address("203.0.113.9:5000")}};
  const OutcomeSlot slot = new_slot<std::vector<protocol::PairOutcome>>();
  // A missing slot and a slot nobody has written to must read the same: one outcome for each pair,
  // in the order of the pairs.
  for (const OutcomeSlot& s : {OutcomeSlot{}, slot}) {
    const auto outcomes = take_punch_outcome({first, second}, s);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0], outcome_of(first));
    EXPECT_EQ(outcomes[1], outcome_of(second));
  }
  const protocol::PairOutcome answered = outcome_of(second, 7);
  auto previous = slot->replace({answered});
  // A published list is returned as it stands: two pairs are asked about, but the single stored
  // outcome comes back and nothing is filled in for the first pair.
  EXPECT_EQ(take_punch_outcome({first, second}, slot), std::vector{answered});
}

TEST(ProbeChannelSlot, TakeEmptiesItAndRestoreReplacesAndReleasesTheOldChannel) {
  asio::io_context io;
  const ProbeChannelSlot slot = new_slot<std::optional<quic::ProbeChannel>>();
  // An empty slot and a null one both give no channel, so callers need not tell them apart.
  EXPECT_FALSE(take_probe_channel(slot).has_value());
  EXPECT_FALSE(take_probe_channel(nullptr).has_value());

  WatchedChannel first(io);
  WatchedChannel second(io);
  restore_probe_channel(slot, first.channel());
  // The slot holds one channel, so the second restore drops the first, whose receiver goes with
  // it.
  restore_probe_channel(slot, second.channel());
  EXPECT_TRUE(first.released());
  EXPECT_FALSE(second.released());
  auto taken = take_probe_channel(slot);
  ASSERT_TRUE(taken.has_value());
  EXPECT_FALSE(take_probe_channel(slot).has_value());
  // Taking moved ownership out of the slot, so the channel ends with the taker's value.
  taken.reset();
  EXPECT_TRUE(second.released());
}

TEST(MinOptional, TakesTheSmallerOfWhatIsPresent) {
  // A missing value must not count as zero: 7 with nothing gives 7, and the result is empty just
  // when both are.
  const struct {
    std::optional<uint32_t> a, b, min;
  } cases[] = {
      {40u, 25u, 25u},
      {25u, 40u, 25u},
      {7u, std::nullopt, 7u},
      {std::nullopt, 9u, 9u},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(min_optional(c.a, c.b), c.min);
}

}  // namespace
}  // namespace tavren::session
