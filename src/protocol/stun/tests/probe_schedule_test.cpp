/*
 * Drives a table of candidate address pairs through simulated time and checks when connectivity
 * checks leave, where they go and how answers are credited. Tests build the table with
 * new_probe_table, poll next_probe through drive and hand messages to on_stun_message, without a
 * socket or a real clock. The schedule is shared state that these calls change, so order matters:
 * an answer counts only after the check whose transaction id it carries has been sent.
 */
#include "protocol/stun/probe_schedule.hpp"
#include "support/socket_address_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavren::protocol {
namespace {

using tavren::testing::address;

CandidatePair pair_to(const std::string& remote, const std::string& local = "10.0.0.2:4000") {
  return {{CandidateKind::Host, address(local)}, {CandidateKind::Host, address(remote)}};
}

// The transaction id is kept so that answer can build a response the schedule recognises.
struct Sent {
  uint64_t at_ms;
  SocketAddress to;
  TransactionId id;
};

// Asks for a check every millisecond of [from_ms, until_ms), as a busy caller would.
std::vector<Sent> drive(ProbeSchedule& schedule, uint64_t from_ms, uint64_t until_ms) {
  std::vector<Sent> sent;
  for (uint64_t now = from_ms; now < until_ms; ++now) {
    // next_probe advances the schedule, so a second drive over a later window continues where the
    // first stopped.
    if (auto probe = next_probe(schedule, now)) {
      sent.push_back({now, probe->to, probe->request.transaction_id});
    }
  }
  return sent;
}

std::vector<uint64_t> times_of(const std::vector<Sent>& sent) {
  std::vector<uint64_t> times;
  for (const auto& s : sent)
    times.push_back(s.at_ms);
  return times;
}

// The mapped address is where the peer claims to have seen us; it ends up in peer_saw_us_at.
StunMessage answer(const Sent& sent, const std::string& mapped = "203.0.113.7:9000") {
  return BindingSuccess{address(mapped), sent.id};
}

const SocketAddress kA = address("198.51.100.1:5000");
const SocketAddress kB = address("198.51.100.2:5000");
constexpr uint64_t kStart = 1'000'000;  // a monotonic clock does not start at 0

// The gaps grow as 100, 200, 400, 800 and 1200 ms. No seventh check follows, because scheduled
// probing ends 3000 ms after the start.
TEST(ProbeSchedule, OnePairBacksOffFromTheStart) {
  auto schedule = new_probe_table({pair_to("198.51.100.1:5000")}, kStart);
  const auto sent = drive(schedule, kStart, kStart + 5000);
  std::vector<uint64_t> expected;
  for (uint64_t t : {0, 100, 300, 700, 1500, 2700})
    expected.push_back(kStart + t);
  EXPECT_EQ(times_of(sent), expected);
  EXPECT_EQ(probe_results(schedule)[0].attempts, 6u);
}

// Each pair keeps its own back-off, but checks leave at least 25 ms apart. Both pairs are due at
// 0, so the second waits until 25 and keeps that offset later: 125, 325, 725.
TEST(ProbeSchedule, PacesChecksAcrossPairs) {
  auto schedule = new_probe_table({pair_to("198.51.100.1:5000"), pair_to("198.51.100.2:5000")}, 0);
  const auto sent = drive(schedule, 0, 5000);
  ASSERT_EQ(sent.size(), 12u);
  const uint64_t expected_times[] = {0, 25, 100, 125, 300, 325, 700, 725, 1500, 1525, 2700, 2725};
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].at_ms, expected_times[i]) << i;
    EXPECT_EQ(sent[i].to, i % 2 == 0 ? kA : kB) << i;
  }
}

// The first round takes 0 to 175 ms. At 100 ms pair 1 is due again, but pair 5 has had no check
// yet and goes first.
TEST(ProbeSchedule, ManyPairsNeverBurstAndLaterPairsAreDelayed) {
  std::vector<CandidatePair> pairs;
  for (int i = 1; i <= 8; ++i)
    pairs.push_back(pair_to("198.51.100." + std::to_string(i) + ":1"));
  auto schedule = new_probe_table(pairs, 0);
  const auto sent = drive(schedule, 0, 5000);
  for (size_t i = 1; i < sent.size(); ++i)
    EXPECT_GE(sent[i].at_ms - sent[i - 1].at_ms, 25u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(sent[i].at_ms, 25 * i);
    EXPECT_EQ(sent[i].to, pairs[i].remote.addr);  // fewest attempts first, then table order
  }
  EXPECT_LT(sent.back().at_ms, 3000u);
}

// The second check leaves at 100 and is answered at 112, so the round trip is 12 ms. Without
// matching by transaction id it could be measured from the first check at 0.
TEST(ProbeSchedule, AnAnsweredPairStopsAndKeepsItsFirstRoundTrip) {
  auto schedule = new_probe_table({pair_to("198.51.100.1:5000")}, 0);
  const auto first = drive(schedule, 0, 200);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_FALSE(on_stun_message(schedule, answer(first[1]), kA, 112).has_value());
  EXPECT_TRUE(probing_finished(schedule, 112));
  // A late answer to the first check changes nothing.
  on_stun_message(schedule, answer(first[0], "192.0.2.99:1"), kA, 150);
  EXPECT_TRUE(drive(schedule, 200, 5000).empty());

  const auto outcome = first_answered(schedule);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->attempts, 2u);
  EXPECT_EQ(outcome->rtt_ms, 12u);
  EXPECT_EQ(outcome->peer_saw_us_at, address("203.0.113.7:9000"));
}

TEST(ProbeSchedule, UnknownOrMisdirectedAnswersChangeNothing) {
  auto schedule = new_probe_table({pair_to("198.51.100.1:5000")}, 0);
  const auto sent = drive(schedule, 0, 1);
  // The sender is right, but this id belongs to no outstanding check.
  on_stun_message(schedule, BindingSuccess{address("203.0.113.7:9000"), {9, 9, 9}}, kA, 10);
  EXPECT_FALSE(first_answered(schedule).has_value());
  // From another address: the transaction is used up, so the right answer comes too late.
  on_stun_message(schedule, answer(sent[0]), kB, 10);
  on_stun_message(schedule, answer(sent[0]), kA, 11);
  EXPECT_FALSE(first_answered(schedule).has_value());
  EXPECT_TRUE(schedule.transactions.empty());
}

// The checks leave at 0 and 25. Pair 2 answers sooner, yet pair 1 is the one returned, because
// table order ranks the pairs and speed does not.
TEST(ProbeSchedule, FirstAnsweredIsInTableOrderNotFastest) {
  auto schedule = new_probe_table({pair_to("198.51.100.1:5000"), pair_to("198.51.100.2:5000")}, 0);
  const auto sent = drive(schedule, 0, 30);
  on_stun_message(schedule, answer(sent[1]), kB, 30);  // 5 ms
  on_stun_message(schedule, answer(sent[0]), kA, 90);  // 90 ms
  EXPECT_EQ(first_answered(schedule)->pair.remote.addr, kA);
  EXPECT_EQ(first_answered(schedule)->rtt_ms, 90u);
  EXPECT_TRUE(probing_finished(schedule, 90));
}

// By 3100 ms the scheduled checks are over, but a peer's request can still trigger one. It counts
// in triggered, so attempts stays at 6.
TEST(ProbeSchedule, PeerRequestTriggersACheckUntilTheFinalDeadline) {
  auto schedule = new_probe_table({pair_to("198.51.100.1:5000")}, 0);
  drive(schedule, 0, 3100);
  const auto reply = on_stun_message(schedule, BindingRequest{{7}}, kA, 3100);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->to, kA);
  EXPECT_EQ(reply->transaction_id, (TransactionId{7}));

  const auto triggered = drive(schedule, 3100, 3200);
  ASSERT_EQ(times_of(triggered), (std::vector<uint64_t>{3100}));
  EXPECT_EQ(triggered[0].to, kA);
  EXPECT_EQ(probe_results(schedule)[0].attempts, 6u);
  EXPECT_EQ(probe_results(schedule)[0].triggered, 1u);

  // This request arrives at 3999 but is first polled at 4000, when the final deadline has passed,
  // so no check leaves.
  on_stun_message(schedule, BindingRequest{{8}}, kA, 3999);
  EXPECT_TRUE(drive(schedule, 4000, 4100).empty());
  EXPECT_EQ(probe_results(schedule)[0].triggered, 1u);
}

TEST(ProbeSchedule, TriggeredChecksGoFirstAndAreLimited) {
  auto schedule = new_probe_table({pair_to("198.51.100.1:5000"), pair_to("198.51.100.2:5000")}, 0);
  // The request puts pair 2 into the slot at 0. Pair 1 gets the next slot at 25, the last
  // millisecond that this drive polls.
  on_stun_message(schedule, BindingRequest{{1}}, kB, 0);
  const auto sent = drive(schedule, 0, 26);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].to, kB);  // triggered, before pair 1's first scheduled check
  EXPECT_EQ(sent[1].to, kA);

  // The last check left at 25, so the next slots open at 50 and 75. Each 30 ms window holds one of
  // them, enough for one triggered check per request.
  for (int i = 0; i < 2; ++i) {
    on_stun_message(schedule, BindingRequest{{2}}, kB, 30);
    drive(schedule, 30 + 30 * i, 60 + 30 * i);
  }
  EXPECT_EQ(probe_results(schedule)[1].triggered, 3u);
  // Three triggered checks are the limit for a pair. A fourth request is still counted as inbound
  // but leaves nothing pending.
  on_stun_message(schedule, BindingRequest{{3}}, kB, 100);
  EXPECT_FALSE(schedule.entries[1].triggered_pending);
  EXPECT_EQ(probe_results(schedule)[1].inbound, 4u);
  EXPECT_EQ(total_received(schedule), 4u);
}

// Five unknown sources send requests and each gets a reply, but only four enter the table, which
// bounds its growth. With the configured pair that makes five results.
TEST(ProbeSchedule, LearnsPeerReflexivePairsUpToTheLimit) {
  auto schedule = new_probe_table({pair_to("198.51.100.1:5000")}, 0);
  for (int i = 1; i <= 5; ++i) {
    const auto from = address("192.0.2." + std::to_string(i) + ":7000");
    EXPECT_TRUE(on_stun_message(schedule, BindingRequest{{1}}, from, 0).has_value());
  }
  const auto results = probe_results(schedule);
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(schedule.learned, 4u);
  EXPECT_EQ(results[1].pair.local, results[0].pair.local);
  EXPECT_EQ(results[1].pair.remote,
            (Candidate{CandidateKind::PeerReflexive, address("192.0.2.1:7000")}));
  EXPECT_EQ(results[1].inbound, 1u);

  // Each learned pair gets one triggered check and never a scheduled one.
  const auto sent = drive(schedule, 0, 5000);
  size_t to_learned = 0;
  for (const auto& s : sent)
    to_learned += s.to != kA;
  EXPECT_EQ(to_learned, 4u);
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(probe_results(schedule)[i].attempts, 0u);
    EXPECT_EQ(probe_results(schedule)[i].triggered, 1u);
  }
  EXPECT_EQ(sent[0].to, address("192.0.2.1:7000"));
}

// The one local candidate is IPv4 and cannot be paired with an IPv6 source. The request is still
// answered; only the learning is skipped.
TEST(ProbeSchedule, LearnsNothingWithoutALocalCandidateOfTheFamily) {
  auto schedule = new_probe_table({pair_to("198.51.100.1:5000")}, 0);
  const auto from = address("[2001:db8::5]:7000");
  const auto reply = on_stun_message(schedule, BindingRequest{{4}}, from, 0);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->to, from);
  EXPECT_EQ(probe_results(schedule).size(), 1u);
  EXPECT_EQ(schedule.learned, 0u);
}

TEST(ProbeSchedule, LinkLocalSourceMatchesACandidateWithoutScope) {
  // Decoded candidates carry no scope; the socket reports the interface's.
  auto schedule =
      new_probe_table({pair_to("[fe80::1]:5000", "[fe80::2]:4000"), pair_to("[fe80::3]:5000")}, 0);
  // Neither the scope nor the flow label may prevent a match, or the same peer would be learned
  // again as a second pair.
  auto from = address("[fe80::1%3]:5000");
  from.flow_info = 0x12345;
  on_stun_message(schedule, BindingRequest{{1}}, from, 0);
  EXPECT_EQ(schedule.learned, 0u);
  EXPECT_EQ(probe_results(schedule)[0].inbound, 1u);

  const auto sent = drive(schedule, 0, 1);
  ASSERT_EQ(sent.size(), 1u);
  on_stun_message(schedule, answer(sent[0], "[fe80::2%3]:4000"), from, 4);
  ASSERT_TRUE(first_answered(schedule).has_value());
  EXPECT_EQ(first_answered(schedule)->rtt_ms, 4u);

  // Two different scopes are two different links.
  EXPECT_FALSE(same_endpoint(address("[fe80::1%3]:5000"), address("[fe80::1%4]:5000")));
  // A missing scope acts as a wildcard, so this relation is not transitive: the unscoped address
  // matches both %3 and %4, which do not match each other.
  EXPECT_TRUE(same_endpoint(address("[fe80::1]:5000"), address("[fe80::1%4]:5000")));
  EXPECT_FALSE(same_endpoint(address("[fe80::1]:5000"), address("[fe80::1]:5001")));
}

TEST(ProbeSchedule, FinishesAtTheScheduleDeadlineOrWhenAllAnswered) {
  auto schedule = new_probe_table({pair_to("198.51.100.1:5000")}, kStart);
  EXPECT_FALSE(probing_finished(schedule, kStart + 2999));
  EXPECT_TRUE(probing_finished(schedule, kStart + 3000));
  // Plain unsigned subtraction would wrap to a huge elapsed time here and end probing at once.
  EXPECT_FALSE(probing_finished(schedule, kStart - 10));  // a clock read earlier counts as 0

  auto empty = new_probe_table({}, kStart);
  EXPECT_TRUE(probing_finished(empty, kStart));
  EXPECT_FALSE(next_probe(empty, kStart).has_value());
  EXPECT_FALSE(first_answered(empty).has_value());
}

std::optional<std::string> failing_source(std::span<uint8_t>) {
  return "entropy pool gone";
}

// The table is built outside EXPECT_DEATH, so building it must not draw an id. The first
// next_probe does, and the text from the source ends the fatal message.
TEST(ProbeScheduleDeathTest, StopsWhenNoTransactionIdCanBeDrawn) {
  auto schedule = new_probe_table({pair_to("198.51.100.1:5000")}, 0, failing_source);
  EXPECT_DEATH(next_probe(schedule, 0),
               "the OS random source is unavailable; nothing in this process can be secure: "
               "entropy pool gone");
}

TEST(PairOutcome, DiagnosticForm) {
  PairOutcome outcome;
  outcome.pair = {{CandidateKind::Host, address("192.0.2.1:5000")},
                  {CandidateKind::ServerReflexive, address("[2001:db8::1]:443")}};
  outcome.attempts = 2;
  outcome.inbound = 1;
  EXPECT_EQ(diagnostic(outcome),
            "PairOutcome { pair: CandidatePair { local: Candidate { kind: Host, addr: "
            "192.0.2.1:5000 }, remote: Candidate { kind: ServerReflexive, addr: [2001:db8::1]:443 "
            "} }, attempts: 2, rtt_ms: None, peer_saw_us_at: None, triggered: 0, inbound: 1 }");
  outcome.rtt_ms = 12;
  outcome.peer_saw_us_at = address("203.0.113.7:9000");
  outcome.pair.remote.kind = CandidateKind::PeerReflexive;
  const auto text = diagnostic(outcome);
  EXPECT_NE(text.find("kind: PeerReflexive"), std::string::npos) << text;
  EXPECT_NE(text.find("rtt_ms: Some(12), peer_saw_us_at: Some(203.0.113.7:9000)"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace tavren::protocol
