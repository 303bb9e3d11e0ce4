/*
 * Tests the NAT classification alone and then the timed check built on it. ScriptedLink stands in
 * for the socket and the clock: time moves only inside receive_until, so the schedule is checked
 * to the millisecond without real waiting. A fixed random source makes the transaction id
 * predictable, which lets a test encode its answers before the check has sent a request. Each
 * scheduled test fills in the link's script, calls run, and then reads the sends and the elapsed
 * time back from the link.
 */
#include "relay/nat_check.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "env/log.hpp"
#include "protocol/stun/stun.hpp"
#include "support/coroutine_runner.hpp"
#include "support/socket_address_text.hpp"

namespace tavren::relay {
namespace {

using namespace std::chrono_literals;
using protocol::NatMapping;
using protocol::SocketAddress;

using tavren::testing::address;

// The IPv6 row with "%3" gives PortDependent although both ports are 4000: the scope is part of
// the whole address but not of the IP comparison, so the two differ yet share an IP. The row with
// one IPv4 and one IPv6 view must be AddressChanges.
TEST(ClassifyNatMapping, ComparesTheTwoViews) {
  const struct {
    const char* via_main;
    const char* via_alt;  // null: no answer
    NatMapping mapping;
  } cases[] = {
      {"198.51.100.7:4000", "198.51.100.7:4000", NatMapping::EndpointIndependent},
      {"198.51.100.7:4000", "198.51.100.7:4001", NatMapping::PortDependent},
      {"198.51.100.7:4000", "198.51.100.8:4000", NatMapping::AddressChanges},
      {"198.51.100.7:4000", "[2001:db8::7]:4000", NatMapping::AddressChanges},
      {"198.51.100.7:4000", nullptr, NatMapping::Unknown},
      {"[2001:db8::7]:4000", "[2001:db8::7]:4000", NatMapping::EndpointIndependent},
      {"[2001:db8::7]:4000", "[2001:db8::7%3]:4000", NatMapping::PortDependent},
  };
  for (const auto& c : cases) {
    std::optional<SocketAddress> alt;
    if (c.via_alt) alt = address(c.via_alt);
    const NatCheck check = classify_nat_mapping(address(c.via_main), alt);
    EXPECT_EQ(check.mapping, c.mapping) << c.via_main << " / " << (c.via_alt ? c.via_alt : "none");
    EXPECT_EQ(check.via_alt, alt);
  }
}

const std::string kToken = "media-token";

// The token's bytes serve as the STUN key, so answers encoded with this key match a check that is
// run with kToken.
std::span<const uint8_t> key() {
  return {reinterpret_cast<const uint8_t*>(kToken.data()), kToken.size()};
}

// Fills the buffer with a0, a1, a2 and so on. The empty optional means no error.
std::optional<std::string> fixed_random(std::span<uint8_t> out) {
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint8_t>(0xa0 + i);
  return std::nullopt;
}

// Uses the generator that run passes to run_nat_check, so this is the id the check puts in its
// request.
protocol::TransactionId fixed_id() {
  protocol::TransactionId id;
  (void)fixed_random(id);
  return id;
}

// A link on a clock that moves only when the check waits; datagrams arrive when scripted.
class ScriptedLink final : public NatCheckLink {
 public:
  struct Arrival {
    // Counted from the link's start. Arrivals must be queued in time order, because only the front
    // one is looked at.
    std::chrono::milliseconds at;
    quic::ProbeDatagram datagram;
  };
  struct Sent {
    std::chrono::milliseconds at;
    SocketAddress to;
    std::vector<uint8_t> bytes;
  };

  NatClock::time_point now() const override { return now_; }
  Status send(const SocketAddress& to, std::span<const uint8_t> bytes) override {
    // Recorded before the failure is decided, so failed sends are counted too.
    sent.push_back({elapsed(), to, {bytes.begin(), bytes.end()}});
    if (fail_sends) return Error("network unreachable");
    return success();
  }
  // Delivers at most one event per call. With an arrival at 130ms, a wait until 120ms moves the
  // clock to 120ms and returns nothing; the next wait, until 260ms, stops at 130ms with the
  // datagram. An arrival that is due takes precedence over closing.
  asio::awaitable<quic::ProbeReceiver::Wait> receive_until(NatClock::time_point until) override {
    quic::ProbeReceiver::Wait wait;
    if (!arrivals.empty() && start_ + arrivals.front().at <= until) {
      // The clock must not run backwards when an arrival was scripted for a moment already passed.
      now_ = std::max(now_, start_ + arrivals.front().at);
      wait.datagram = std::move(arrivals.front().datagram);
      arrivals.pop_front();
    } else if (close_at && start_ + *close_at <= until) {
      now_ = start_ + *close_at;
      wait.closed = true;
    } else {
      now_ = until;
    }
    co_return wait;
  }
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_);
  }

  std::deque<Arrival> arrivals;
  std::optional<std::chrono::milliseconds> close_at;
  bool fail_sends = false;
  std::vector<Sent> sent;

 private:
  NatClock::time_point start_ = NatClock::time_point(std::chrono::hours(1));
  // Initialised from start_, so it has to stay declared after it.
  NatClock::time_point now_ = start_;
};

const SocketAddress kTarget = address("127.0.0.1:3479");
const SocketAddress kViaMain = address("198.51.100.7:4000");

// The defaults form an answer the check accepts; a test changes one argument to get one it must
// ignore.
quic::ProbeDatagram answer(const SocketAddress& mapped, const SocketAddress& from = kTarget,
                           protocol::TransactionId id = fixed_id()) {
  return {protocol::encode_stun(protocol::BindingSuccess{mapped, id}, key()), from};
}

NatCheck run(ScriptedLink& link) {
  asio::io_context io;
  auto check = testing::run_coroutine<NatCheck>(
      io, [&] { return run_nat_check(link, kTarget, kToken, kViaMain, fixed_random); });
  EXPECT_TRUE(check.has_value());
  // An unfinished run falls back to an Unknown result, which some tests expect, so the check above
  // is what makes it fail.
  return check.value_or(NatCheck{});
}

std::vector<std::chrono::milliseconds> send_times(const ScriptedLink& link) {
  std::vector<std::chrono::milliseconds> times;
  for (const auto& s : link.sent)
    times.push_back(s.at);
  return times;
}

// Waits of 120ms and 140ms separate the sends, and a last 140ms after the third leads to the
// deadline at 400ms.
TEST(NatCheckSchedule, SilenceMeansThreeSendsAndUnknownAtTheDeadline) {
  log::Capture capture;
  ScriptedLink link;
  const NatCheck check = run(link);
  EXPECT_EQ(send_times(link), (std::vector{0ms, 120ms, 260ms}));
  EXPECT_EQ(link.elapsed(), 400ms);
  EXPECT_EQ(check.mapping, NatMapping::Unknown);
  EXPECT_FALSE(check.via_alt.has_value());
  // One encoded request, sent to the target every time.
  const auto expected = protocol::encode_stun(protocol::BindingRequest{fixed_id()}, key());
  for (const auto& s : link.sent) {
    EXPECT_EQ(s.to, kTarget);
    EXPECT_EQ(s.bytes, expected);
  }
  const auto summary = capture.with_message(
      "p2p: this socket's NAT, seen from two relay ports. A new port per destination "
      "(port_dependent) is the hard case for a punch; unknown means the second port never "
      "answered");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].field("mapping"), "unknown");
  EXPECT_EQ(summary[0].field("via_main"), "198.51.100.7:4000");
}

TEST(NatCheckSchedule, AValidAnswerEndsTheCheckAtOnce) {
  ScriptedLink link;
  // 130ms lies after the second send and before the third at 260ms, so exactly two sends are
  // expected and the clock stops at the answer.
  link.arrivals.push_back({130ms, answer(address("198.51.100.7:4001"))});
  const NatCheck check = run(link);
  EXPECT_EQ(send_times(link), (std::vector{0ms, 120ms}));
  EXPECT_EQ(link.elapsed(), 130ms);
  EXPECT_EQ(check.mapping, NatMapping::PortDependent);
  EXPECT_EQ(check.via_alt, address("198.51.100.7:4001"));
}

// A stray datagram must neither end the check nor move its schedule: after one at 50ms there are
// still three sends and the end is still 400ms. Where a row carries a mapped address it is
// kViaMain, so wrongly accepting it would show as EndpointIndependent instead of Unknown.
TEST(NatCheckSchedule, IgnoredDatagramsLeaveTheDeadlineInPlace) {
  const struct {
    const char* name;
    quic::ProbeDatagram datagram;
  } cases[] = {
      {"another port of the relay", answer(kViaMain, address("127.0.0.1:3480"))},
      {"another address", answer(kViaMain, address("127.0.0.2:3479"))},
      {"the mapped form of the relay's address",
       answer(kViaMain, address("[::ffff:127.0.0.1]:3479"))},
      {"another transaction", answer(kViaMain, kTarget, protocol::TransactionId{})},
      {"another key",
       {protocol::encode_stun(protocol::BindingSuccess{kViaMain, fixed_id()},
                              std::vector<uint8_t>{1, 2, 3}),
        kTarget}},
      {"a request", {protocol::encode_stun(protocol::BindingRequest{fixed_id()}, key()), kTarget}},
  };
  for (const auto& c : cases) {
    ScriptedLink link;
    link.arrivals.push_back({50ms, c.datagram});
    const NatCheck check = run(link);
    EXPECT_EQ(check.mapping, NatMapping::Unknown) << c.name;
    EXPECT_EQ(link.sent.size(), 3u) << c.name;
    EXPECT_EQ(link.elapsed(), 400ms) << c.name;
  }
}

TEST(NatCheckSchedule, AValidAnswerAfterAStrayOneStillCounts) {
  log::Capture capture;
  ScriptedLink link;
  link.arrivals.push_back({20ms, answer(kViaMain, address("127.0.0.1:9999"))});
  // 300ms is after the last send but before the deadline, so this also covers an answer that
  // arrives during the final wait.
  link.arrivals.push_back({300ms, answer(kViaMain)});
  const NatCheck check = run(link);
  EXPECT_EQ(check.mapping, NatMapping::EndpointIndependent);
  EXPECT_EQ(link.elapsed(), 300ms);
  const auto ignored =
      capture.with_message("relay: ignored an unrelated STUN datagram during the NAT check");
  ASSERT_EQ(ignored.size(), 1u);
  EXPECT_EQ(ignored[0].field("from"), "127.0.0.1:9999");
}

// Neither fault surfaces as an error. Failed sends keep to the schedule, with one log line for
// each of the three. A channel that closes at 200ms ends the check there, after the sends at 0ms
// and 120ms and without the one due at 260ms.
TEST(NatCheckSchedule, FailedSendsAndAClosedChannelOnlyChangeTheResult) {
  log::Capture capture;
  ScriptedLink failing;
  failing.fail_sends = true;
  EXPECT_EQ(run(failing).mapping, NatMapping::Unknown);
  EXPECT_EQ(failing.sent.size(), 3u);
  EXPECT_EQ(capture.with_message("relay: could not send a NAT-check request").size(), 3u);

  ScriptedLink closing;
  closing.close_at = 200ms;
  EXPECT_EQ(run(closing).mapping, NatMapping::Unknown);
  EXPECT_EQ(closing.elapsed(), 200ms);
  EXPECT_EQ(closing.sent.size(), 2u);
}

}  // namespace
}  // namespace tavren::relay
