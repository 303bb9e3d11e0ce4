/*
 * Drives a punch and the pinned QUIC handshake after it through a real probing endpoint, with
 * PunchingPeer as the host. The fixture's punch() hands over the probe channel, runs the task on
 * the endpoint's strand and returns once it has ended. Tests then read what it left in the
 * outcome, report, connection and probe slots and in the result queue. The last test enters
 * through start_session_punch instead and polls the queue while the punch runs on the same
 * io_context.
 */
#include "session/direct_path/punch_task.hpp"
#include "session/direct_path/session_punch.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "env/log.hpp"
#include "peers/punching_peer.hpp"
#include "peers/session_pki.hpp"
#include "quic/client_configs.hpp"
#include "quic/endpoints.hpp"
#include "support/coroutine_runner.hpp"
#include "support/run_on_executor.hpp"
#include "support/scoped_env.hpp"

namespace tavren::session {
namespace {

using namespace std::chrono_literals;
using protocol::CandidateKind;
using protocol::CandidatePair;
using testing::PunchingPeer;
using testing::PunchingPeerOptions;

constexpr unsigned kSpeedup = 8;  // the four-second probe window in half a second
// A handshake limit that only guards against a hang: a loaded machine takes its time.
constexpr std::chrono::milliseconds kHandshakeHangGuard{20000};

// The viewer's relay socket with its probe channel, and what a session would hand the
// punch task.
class PunchTaskTest : public ::testing::Test {
 protected:
  // Opens a fresh endpoint and probe channel. One test calls it again for each case, because a
  // punch moves the probe receiver out of `probing`.
  void SetUp() override {
    env.set("TAVREN_TLS_ROOTS", testing::session_pki()["root"].cert_path.string());
    // No test here connects to this relay address; the endpoint is wanted for its socket and
    // probes.
    auto opened = quic::open_probing_endpoint(io.get_executor(), "vesk-relay/1",
                                              {protocol::IpAddress::v4(127, 0, 0, 1), 1});
    ASSERT_TRUE(opened.ok()) << opened.error().full();
    probing = std::move(opened).value();
  }

  // Uses the port the socket really got, so the endpoint must already be open.
  protocol::Candidate local() const {
    return {CandidateKind::Host, *probing.endpoint->local_address()};
  }
  // Shares the probing endpoint instead of opening another, so the handshake leaves from the
  // socket that sent the probes. The pin decides which certificate will be accepted.
  DirectTrial trial_for(const std::string& pin) const {
    auto config =
        quic::pinned_client_config("vesk-media/1", pin, quic::direct_transport_settings(1000ms));
    EXPECT_TRUE(config.ok());
    return {probing.endpoint, std::move(config).value()};
  }

  // Runs one punch toward `remote` and keeps what it left in the slots and the queue.
  void punch(const protocol::SocketAddress& remote, std::optional<DirectTrial> trial,
             std::chrono::milliseconds handshake_limit = kHandshakeHangGuard) {
    PunchTaskInputs inputs;
    inputs.pairs = {CandidatePair{local(), {CandidateKind::Host, remote}}};
    inputs.key = "media-token";
    inputs.trial = std::move(trial);
    // Takes the receiver out of the fixture, so a second punch needs another SetUp() first. The
    // channel goes straight into the inputs and not through probe_slot, so a filled slot
    // afterwards means the task parked it there.
    inputs.probes = quic::ProbeChannel{probing.socket, std::move(probing.probes)};
    inputs.probe_slot = probe_slot;
    inputs.results = results.first;
    inputs.outcome = outcome;
    inputs.handshake_report = report;
    inputs.direct_connection = connection_slot;
    // The speed-up shortens the probe window, while the handshake limit is passed on as given.
    inputs.timing = {kSpeedup, handshake_limit};
    // On the relay socket's strand, as in a session.
    auto done = testing::run_coroutine<bool>(io, probing.endpoint->strand(),
                                             [&]() -> asio::awaitable<bool> {
                                               co_await punch_task(std::move(inputs));
                                               // The value says only that the task finished; its
                                               // results are in the slots and the queue.
                                               co_return true;
                                             });
    ASSERT_TRUE(done.has_value());
  }

  // Does not wait: once punch() has returned, a result is either in the queue already or will not
  // come.
  std::optional<PunchResult> result() { return results.second.try_receive(); }
  // Looks into the slot without taking the channel out.
  bool holds_channel() const {
    return probe_slot->inspect([](const auto& channel) { return channel.has_value(); });
  }

  // Members are destroyed in reverse order, so the environment outlives everything below it, and
  // the io_context outlives the endpoint built on its executor.
  testing::ScopedEnv env;
  asio::io_context io;
  quic::ProbingEndpoint probing;
  ProbeChannelSlot probe_slot = new_slot<std::optional<quic::ProbeChannel>>();
  OutcomeSlot outcome = new_slot<std::vector<protocol::PairOutcome>>();
  HandshakeReportSlot report = new_slot<std::optional<HandshakeReport>>();
  DirectConnectionSlot connection_slot = new_slot<std::shared_ptr<quic::Connection>>();
  // The fixture keeps both ends, so the queue stays usable after a punch has ended.
  std::pair<PunchResultQueue::Sender, PunchResultQueue::Receiver> results =
      PunchResultQueue::make();
};

TEST_F(PunchTaskTest, AnAnsweredPairGetsAPinnedHandshakeFromTheRelaySocketItself) {
  log::Capture capture;
  PunchingPeer host;
  punch(host.address(), trial_for(host.pin()));

  const auto outcomes = outcome->copy();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].answered());
  EXPECT_GT(host.checks_received(), 0u);
  // The channel waits for a retry.
  EXPECT_TRUE(holds_channel());

  const auto handshake = report->copy();
  ASSERT_TRUE(handshake.has_value());
  EXPECT_TRUE(handshake->connected);
  EXPECT_FALSE(handshake->error.has_value());
  // The handshake goes to the address that answered the checks.
  EXPECT_EQ(handshake->addr, host.address());
  // The host counts its side of the handshake on its own thread, a moment later.
  EXPECT_TRUE(host.quic().wait_for_handshakes(1, 30000ms));
  EXPECT_EQ(host.quic().handshakes(), 1u);

  auto won = result();
  ASSERT_TRUE(won.has_value());
  // The queue and the slot share one connection object, not two handshakes.
  EXPECT_EQ(won->connection, connection_slot->copy());
  // An equal local port shows that the handshake left from the relay socket.
  EXPECT_EQ(won->connection->local_address().port, local().addr.port);
  EXPECT_LE(won->rtt_ms, *handshake->rtt_ms);
  const auto line = capture.with_message("p2p: a QUIC handshake completed over the punched path");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].field("peer"), "host");
  EXPECT_EQ(line[0].field("addr"), protocol::to_string(host.address()));

  // The session's end closes it even though media never moved there.
  testing::run_on(io, probing.endpoint->strand(),
                  [&] { close_direct_connection(connection_slot); });
  // Closing also empties the slot; `won` holds its own reference, so the closed connection can
  // still be examined below.
  EXPECT_EQ(connection_slot->copy(), nullptr);
  ASSERT_TRUE(won->connection->close_reason().has_value());
  EXPECT_EQ(won->connection->close_reason()->message(), "connection closed locally: error 0");
}

TEST_F(PunchTaskTest, TheHostsProbesFromAnUnofferedSocketTeachAPeerReflexivePair) {
  log::Capture capture;
  // The address the host offered never answers; its other socket probes the viewer.
  PunchingPeerOptions mute;
  // With checks unanswered, the offered pair can never become a candidate for the handshake.
  mute.answer_checks = false;
  PunchingPeer offered(mute);
  PunchingPeer host;
  // Aimed at the viewer's socket before the punch starts, because the viewer is never told of this
  // host's address.
  host.probe(local().addr);
  // Offers the mute peer's address but pins the other host's certificate, so only the learned path
  // can complete a handshake.
  punch(offered.address(), trial_for(host.pin()));

  const auto outcomes = outcome->copy();
  // The offered pair stays first and unanswered, and the learned one is appended after it.
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_FALSE(outcomes[0].answered());
  EXPECT_EQ(outcomes[1].pair.remote,
            (protocol::Candidate{CandidateKind::PeerReflexive, host.address()}));
  EXPECT_TRUE(outcomes[1].answered());
  // The viewer answered the host's checks as well as sending its own.
  EXPECT_FALSE(host.answers_received().empty());
  EXPECT_EQ(capture
                .with_message("p2p: the peer's probe came from an address it never offered -- "
                              "its NAT maps per destination; probing that address too")
                .size(),
            1u);
  auto won = result();
  ASSERT_TRUE(won.has_value());
  EXPECT_EQ(won->connection->remote_address(), host.address());
}

TEST_F(PunchTaskTest, WithoutAWonHandshakeNothingReachesTheSession) {
  // Each row stops the punch at a different stage. A row without an error ends before any
  // handshake; the other two fail inside it, by timeout or by certificate.
  const struct {
    const char* name;
    bool answer_checks;
    bool serve_quic;
    bool right_pin;
    bool trial;
    // none: no handshake was tried
    std::optional<std::string> error;
  } cases[] = {
      {"no pair answered", false, true, true, true, std::nullopt},
      {"no pin, no trial", true, true, true, false, std::nullopt},
      {"silent to QUIC", true, false, true, true, "no handshake within 300ms"},
      {"another certificate", true, true, false, true, "certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::Capture capture;
    // The previous round moved the probe receiver away, so each case opens its own endpoint.
    SetUp();
    PunchingPeerOptions options;
    options.answer_checks = c.answer_checks;
    options.serve_quic = c.serve_quic;
    PunchingPeer host(options);
    std::optional<DirectTrial> trial;
    // A row without a trial leaves this empty, so the pair may answer and still no handshake
    // follows. A wrong pin lets the handshake start and then fail on the certificate.
    if (c.trial) trial = trial_for(c.right_pin ? host.pin() : std::string(64, '0'));
    // The slots outlive a round; clearing this one makes a report found below belong to the
    // current case.
    auto previous = report->take();
    // Only a peer silent to QUIC runs the limit out, whatever its length; the others
    // fail on their own, however slowly.
    punch(host.address(), std::move(trial), c.serve_quic ? kHandshakeHangGuard : 300ms);

    EXPECT_FALSE(result().has_value());
    EXPECT_EQ(connection_slot->copy(), nullptr);
    // The probe outcome is published even when the handshake fails or is not tried.
    EXPECT_EQ(outcome->copy().size(), 1u);
    EXPECT_TRUE(holds_channel());
    const auto handshake = report->copy();
    const auto line = capture.with_message("p2p: no QUIC handshake over the punched path");
    // An untried handshake leaves neither a report nor a log line, which sets it apart from a
    // failed one.
    if (!c.error) {
      EXPECT_FALSE(handshake.has_value());
      EXPECT_TRUE(line.empty());
      continue;
    }
    ASSERT_TRUE(handshake.has_value());
    EXPECT_FALSE(handshake->connected);
    // A substring match, since the full text may say more than the part that matters here.
    EXPECT_NE(handshake->error.value_or("").find(*c.error), std::string::npos)
        << handshake->error.value_or("");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].field("error"), handshake->error);
  }
}

TEST_F(PunchTaskTest, TheSessionStartsThePunchOnlyWithAProbeChannelAndAPair) {
  PunchingPeer host;
  auto state =
      arm_direct_path(new_direct_path_state(
                          {local()}, quic::ProbeChannel{probing.socket, std::move(probing.probes)}),
                      trial_for(host.pin()));
  const std::vector<protocol::Candidate> offered = {{CandidateKind::Host, host.address()}};
  auto punch = start_session_punch(io.get_executor(), std::move(state), offered, "media-token",
                                   {kSpeedup, kHandshakeHangGuard});
  ASSERT_TRUE(punch.punching);
  // One local and one offered IPv4 candidate make one pair.
  EXPECT_EQ(punch.pairs.size(), 1u);
  std::optional<PunchResult> won;
  auto done = testing::run_coroutine<bool>(io, [&]() -> asio::awaitable<bool> {
    asio::steady_timer poll(co_await asio::this_coro::executor);
    // The queue closes when the punch is over, which ends the loop. The 10 ms timer gives the
    // io_context back to the punch between looks; a loop that never suspended would starve it.
    while (!punch.results.closed()) {
      if (auto r = punch.results.try_receive()) won = std::move(r);
      poll.expires_after(10ms);
      co_await poll.async_wait(asio::use_awaitable);
    }
    co_return true;
  });
  ASSERT_TRUE(done.has_value());
  ASSERT_TRUE(won.has_value());
  EXPECT_EQ(won->connection, punch.direct_connection->copy());
  // The channel is back in the slot, ready for a later punch.
  EXPECT_TRUE(punch.probe_slot->inspect([](const auto& c) { return c.has_value(); }));

  // An IPv6 host pairs with nothing here: no punch, and the probe channel is let go.
  auto unpaired = std::make_shared<quic::ProbeState>(io.get_executor());
  auto none = start_session_punch(
      io.get_executor(),
      new_direct_path_state({local()}, quic::ProbeChannel{nullptr, quic::ProbeReceiver(unpaired)}),
      {protocol::Candidate{CandidateKind::Host,
                           *protocol::parse_socket_address("[2001:db8::9]:5000")}},
      "media-token");
  EXPECT_FALSE(none.punching);
  // Closed at once, so a session that polls this queue has nothing to wait for.
  EXPECT_TRUE(none.results.closed());
  EXPECT_TRUE(unpaired->receiver_gone);
}

}  // namespace
}  // namespace tavren::session
