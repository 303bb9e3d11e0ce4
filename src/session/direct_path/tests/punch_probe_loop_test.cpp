/*
 * Runs the probe loop against a scripted socket whose clock the test moves, so a window of four
 * seconds passes without real waiting. A test sets round trips, arrivals, refusals or a close time
 * on the link, and run() then drives the coroutine to its end. Checks the loop sends can schedule
 * answers, which its later waits hand back as datagrams. What the loop did is read from the
 * recorded sends, the outcome slot, the returned list and the captured log.
 */
#include "session/direct_path/punch_probe_loop.hpp"

#include <gtest/gtest.h>

#include <map>

#include <asio/io_context.hpp>

#include "env/log.hpp"
#include "support/coroutine_runner.hpp"
#include "support/socket_address_text.hpp"

namespace tavren::session {
namespace {

using namespace std::chrono_literals;
using protocol::CandidateKind;
using protocol::CandidatePair;
using protocol::SocketAddress;

using tavren::testing::address;

// The span only views the text's own storage, so the text must outlive each use of it.
std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Signs the scripted answers and, unless a test passes another key, the host checks; send() also
// verifies the loop's own messages with it.
const std::string kToken = "media-token";
const SocketAddress kSeenAt = address("198.51.100.7:61000");  // where the host sees the viewer

CandidatePair pair_to(const char* remote) {
  return {{CandidateKind::Host, address("10.0.0.2:4000")}, {CandidateKind::Host, address(remote)}};
}

// A probe socket on a clock that moves only while the loop waits. Hosts answer checks after
// their round trip; host checks and other datagrams arrive when scripted.
class ScriptedLink final : public PunchLink {
 public:
  // One message the loop handed to send(), decoded, with the scripted time at which it went out.
  struct Sent {
    uint64_t at_ms;
    SocketAddress to;
    protocol::StunMessage message;
  };

  PunchClock::time_point now() const override { return now_; }
  // Records the message before deciding its fate, so refused sends appear in `sent` too. The
  // loop's answers to host checks also pass through here, but only a binding request can trigger a
  // scripted reply.
  Status send(const SocketAddress& to, std::span<const uint8_t> bytes) override {
    const auto parsed = protocol::parse_stun(bytes, bytes_of(kToken));
    EXPECT_TRUE(parsed.ok());
    sent.push_back({elapsed_ms(), to, parsed.message()});
    if (refuse_sends) return Error("network unreachable");
    const auto* request = std::get_if<protocol::BindingRequest>(&parsed.message());
    // The reply is queued relative to the current scripted time: a check sent at 0 to a host with
    // a 40 ms round trip is answered at 40. A host without an entry stays silent.
    if (auto host = rtt_ms.find(protocol::to_string(to));
        request != nullptr && host != rtt_ms.end()) {
      arrive(elapsed_ms() + host->second,
             protocol::encode_stun(protocol::BindingSuccess{kSeenAt, request->transaction_id},
                                   bytes_of(kToken)),
             to);
    }
    return success();
  }
  // Resolves one wait without ever suspending. An arrival due by `until` wins, then a due close,
  // and otherwise the clock jumps to `until`. Since an arrival is looked at first, it is delivered
  // even when the close falls earlier.
  asio::awaitable<quic::ProbeReceiver::Wait> receive_until(PunchClock::time_point until) override {
    // Called before the clock moves, so the callback sees the state the loop left behind when it
    // went to wait.
    if (on_wait) on_wait(elapsed_ms());
    quic::ProbeReceiver::Wait wait;
    if (!arrivals.empty() && start_ + std::chrono::milliseconds(arrivals.begin()->first) <= until) {
      // The maximum keeps the clock from stepping back when an arrival was scripted for a moment
      // already passed.
      now_ = std::max(now_, start_ + std::chrono::milliseconds(arrivals.begin()->first));
      wait.datagram = std::move(arrivals.begin()->second);
      arrivals.erase(arrivals.begin());
    } else if (close_at_ms && start_ + std::chrono::milliseconds(*close_at_ms) <= until) {
      now_ = start_ + std::chrono::milliseconds(*close_at_ms);
      wait.closed = true;
    } else {
      now_ = until;
    }
    co_return wait;
  }
  // Empties only `queued`, which receive_until() never reads; scripted arrivals are left alone.
  asio::awaitable<void> discard_queued() override {
    queued.clear();
    co_return;
  }
  // A fixed count, found again in the summary's probes_dropped field.
  uint64_t dropped() const override { return 5; }

  void arrive(uint64_t at_ms, std::vector<uint8_t> bytes, const SocketAddress& from) {
    arrivals.emplace(at_ms, quic::ProbeDatagram{std::move(bytes), from});
  }
  // A host's own check from `from`, signed with `key`.
  void host_check(uint64_t at_ms, const SocketAddress& from, std::string_view key = kToken) {
    protocol::TransactionId id{};
    // The low 16 bits of the time go into the id, so checks at different times below 65536 ms get
    // different ids: 3500 becomes the bytes 0xAC, 0x0D.
    id[0] = static_cast<uint8_t>(at_ms);
    id[1] = static_cast<uint8_t>(at_ms >> 8);
    arrive(at_ms, protocol::encode_stun(protocol::BindingRequest{id}, bytes_of(key)), from);
  }
  // Keeps binding successes only, since the loop may also send its own requests to the same
  // address.
  std::vector<Sent> answers_to(const SocketAddress& to) const {
    std::vector<Sent> out;
    for (const auto& s : sent)
      if (s.to == to && std::holds_alternative<protocol::BindingSuccess>(s.message))
        out.push_back(s);
    return out;
  }
  uint64_t elapsed_ms() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_).count());
  }

  std::map<std::string, uint64_t> rtt_ms;  // hosts that answer checks, by address
  // Ordered by scripted millisecond; entries with the same time keep the order in which they were
  // added.
  std::multimap<uint64_t, quic::ProbeDatagram> arrivals;
  std::vector<quic::ProbeDatagram> queued;  // before the run
  std::optional<uint64_t> close_at_ms;
  bool refuse_sends = false;
  std::function<void(uint64_t)> on_wait;
  std::vector<Sent> sent;

 private:
  // Must stay declared before now_, which is initialised from it.
  PunchClock::time_point start_ = PunchClock::time_point(std::chrono::hours(1));
  PunchClock::time_point now_ = start_;
};

// Runs the loop to completion and returns its outcomes. If the coroutine yields no value, the
// expectation fails and an empty list comes back. Without a slot the loop is given nowhere to
// publish.
std::vector<protocol::PairOutcome> run(ScriptedLink& link, std::vector<CandidatePair> pairs,
                                       OutcomeSlot slot = nullptr) {
  asio::io_context io;
  auto outcomes = testing::run_coroutine<std::vector<protocol::PairOutcome>>(
      io, [&] { return punch_probe_loop(link, pairs, bytes_of(kToken), "host", slot); });
  EXPECT_TRUE(outcomes.has_value());
  return outcomes.value_or(std::vector<protocol::PairOutcome>{});
}

TEST(PunchProbeLoop, AnsweredPairsArePublishedEarlyYetTheRunKeepsAnsweringForItsWindow) {
  log::Capture capture;
  ScriptedLink link;
  const auto slow = address("10.0.0.9:5000");
  link.rtt_ms = {{"10.0.0.9:5000", 40}, {"10.0.0.10:5000", 5}};
  // Falls after both pairs have answered, at 5 and 40 ms, but before the window ends at 4000.
  link.host_check(3500, slow);
  const auto slot = new_slot<std::vector<protocol::PairOutcome>>();
  std::optional<uint64_t> published_at;
  // Notes only the first wait at which the slot is no longer empty.
  link.on_wait = [&](uint64_t at) {
    if (!published_at && !slot->copy().empty()) published_at = at;
  };

  const auto outcomes = run(link, {pair_to("10.0.0.9:5000"), pair_to("10.0.0.10:5000")}, slot);

  // Both answered by 40 ms; the table saw it at the next wake-up.
  ASSERT_TRUE(published_at.has_value());
  // A bound of 52 ms lies far ahead of the window's end, so the slot must have been filled in the
  // middle of the run.
  EXPECT_LE(*published_at, 40u + 12u);
  EXPECT_GE(link.elapsed_ms(), 4000u);
  EXPECT_LT(link.elapsed_ms(), 4000u + 12u);
  // The host's late check was still answered, naming where it came from.
  const auto answers = link.answers_to(slow);
  ASSERT_EQ(answers.size(), 1u);
  // The clock moves only in waits, so an answer sent before the next wait carries exactly the
  // arrival time.
  EXPECT_EQ(answers[0].at_ms, 3500u);
  EXPECT_EQ(std::get<protocol::BindingSuccess>(answers[0].message).mapped, slow);

  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].rtt_ms, 40u);
  EXPECT_EQ(outcomes[1].rtt_ms, 5u);
  EXPECT_EQ(outcomes[0].peer_saw_us_at, kSeenAt);
  // Only the host's own check counts here, not its reply to the loop's check.
  EXPECT_EQ(outcomes[0].inbound, 1u);
  // The slot must be brought up to date after the early publication, as the check at 3500 ms
  // changed the inbound count.
  EXPECT_EQ(slot->copy(), outcomes);
  // The first answered pair in table order, not the fastest.
  const auto line = capture.with_message("p2p: a direct path answered the punch");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].target, "vesk_media::punch");
  EXPECT_EQ(line[0].field("pair"), "Host 10.0.0.2:4000 -> Host 10.0.0.9:5000");
  EXPECT_EQ(line[0].field("rtt_ms"), "40");
  EXPECT_EQ(line[0].field("peer_saw_us_at"), "198.51.100.7:61000");
  // `sent` includes the answer to the host's check, so this total covers answers as well as
  // checks.
  EXPECT_EQ(line[0].field("probes_sent"), std::to_string(link.sent.size()));
  EXPECT_EQ(line[0].field("probes_refused"), "0");
  EXPECT_EQ(line[0].field("probes_dropped"), "5");
  EXPECT_EQ(line[0].field("inbound_requests"), "1");
  EXPECT_EQ(line[0].field("learned_pairs"), "0");
}

TEST(PunchProbeLoop, UnofferedSendersAreAlwaysAnsweredAndAtMostFourAreLearned) {
  log::Capture capture;
  ScriptedLink link;
  const char* senders[] = {"203.0.113.1:7001", "203.0.113.1:7002", "203.0.113.1:7003",
                           "203.0.113.1:7004", "203.0.113.1:7005"};
  // Five ports of one IP address, heard at 100, 200, 300, 400 and 500 ms.
  for (size_t i = 0; i < std::size(senders); ++i)
    link.host_check(100 + 100 * i, address(senders[i]));

  const auto outcomes = run(link, {pair_to("10.0.0.9:5000")});

  for (const char* sender : senders)
    EXPECT_EQ(link.answers_to(address(sender)).size(), 1u) << sender;
  // One offered pair plus four learned ones; the fifth sender is answered but adds no pair.
  ASSERT_EQ(outcomes.size(), 5u);
  // Learned pairs follow the offered one in order of arrival, so outcome 1 belongs to senders[0].
  for (size_t i = 1; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].pair.remote.kind, CandidateKind::PeerReflexive);
    EXPECT_EQ(outcomes[i].pair.remote.addr, address(senders[i - 1]));
    // A learned pair borrows the local candidate of the offered pair.
    EXPECT_EQ(outcomes[i].pair.local, outcomes[0].pair.local);
  }
  const auto learned = capture.with_message(
      "p2p: the peer's probe came from an address it never offered -- its NAT maps per "
      "destination; probing that address too");
  // The last entry names the fourth sender, so the fifth leaves no such line.
  ASSERT_EQ(learned.size(), 4u);
  EXPECT_EQ(learned[3].field("from"), "203.0.113.1:7004");
  EXPECT_EQ(learned[3].field("peer"), "host");
}

TEST(PunchProbeLoop, StaleAndForeignDatagramsAreNeverAnswered) {
  log::Capture capture;
  ScriptedLink link;
  const auto host = address("10.0.0.9:5000");
  // This check carries the right key, so only the discard before the run can keep it from being
  // answered.
  protocol::TransactionId id{};
  link.queued.push_back(
      {protocol::encode_stun(protocol::BindingRequest{id}, bytes_of(kToken)), host});
  // Arrives during the run from an offered address, but signed with a different key, so the
  // integrity check has to reject it.
  link.host_check(50, host, "another-session");

  const auto outcomes = run(link, {pair_to("10.0.0.9:5000")});

  EXPECT_TRUE(link.queued.empty());
  EXPECT_TRUE(link.answers_to(host).empty());
  EXPECT_EQ(outcomes.at(0).inbound, 0u);
  const auto dropped =
      capture.with_message("p2p: a datagram that looked like a probe was not one of ours");
  // One line for the foreign check; the discarded one leaves none.
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].field("from"), "10.0.0.9:5000");
  EXPECT_EQ(dropped[0].field("error"), "BadIntegrity");
}

TEST(PunchProbeLoop, NothingToProbeEndsAtOnceAndPublishesTheEmptyList) {
  log::Capture capture;
  ScriptedLink link;
  const auto slot = new_slot<std::vector<protocol::PairOutcome>>();
  // Seeds the slot with one entry, so finding it empty later proves that the loop published the
  // empty list.
  auto previous = slot->replace({protocol::PairOutcome{}});

  EXPECT_TRUE(run(link, {}, slot).empty());

  EXPECT_EQ(link.elapsed_ms(), 0u);
  EXPECT_TRUE(slot->copy().empty());
  EXPECT_TRUE(link.sent.empty());
  // With no pairs, neither the success nor the failure summary is logged.
  EXPECT_TRUE(capture.with_message("p2p: no direct path answered").empty());
  EXPECT_TRUE(capture.with_message("p2p: a direct path answered the punch").empty());
}

TEST(PunchProbeLoop, AClosedChannelEndsTheRunWithWhatItGatheredAndRefusedSendsAreCounted) {
  log::Capture capture;
  ScriptedLink link;
  link.refuse_sends = true;
  // Well inside the window, so the run can end at 500 ms only because of the close.
  link.close_at_ms = 500;
  const auto slot = new_slot<std::vector<protocol::PairOutcome>>();

  const auto outcomes = run(link, {pair_to("10.0.0.9:5000")}, slot);

  EXPECT_EQ(link.elapsed_ms(), 500u);
  ASSERT_EQ(outcomes.size(), 1u);
  // Checks at 0, 100, 300: refused, yet each counts as an attempt.
  EXPECT_EQ(outcomes[0].attempts, 3u);
  EXPECT_EQ(slot->copy(), outcomes);
  EXPECT_EQ(capture.with_message("p2p: a probe could not be sent").size(), 3u);
  const auto line = capture.with_message("p2p: no direct path answered");
  ASSERT_EQ(line.size(), 1u);
  // Refused sends are counted apart from sent ones, although the link recorded all three.
  EXPECT_EQ(line[0].field("probes_sent"), "0");
  EXPECT_EQ(line[0].field("probes_refused"), "3");
}

}  // namespace
}  // namespace tavren::session
