/*
 * Exercises a redial from a session on the relay: the host is asked over the relay connection, and
 * if it agrees the viewer punches again and tries a pinned handshake. The fixture builds a real
 * relay connection and parks the probe channel in its slot, where the redial looks for it.
 * redial() runs one attempt on the endpoint's strand and expects exactly one result. As the
 * failures tested here all give a null connection, the log lines and the host's check count tell
 * at which stage an attempt stopped.
 */
#include "session/direct_path/redial_direct_path.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "env/log.hpp"
#include "peers/direct_lane_host.hpp"
#include "peers/punching_peer.hpp"
#include "peers/session_pki.hpp"
#include "quic/client_configs.hpp"
#include "quic/endpoints.hpp"
#include "support/coroutine_runner.hpp"
#include "support/scoped_env.hpp"
#include "trust/pin.hpp"

namespace tavren::session {
namespace {

using namespace std::chrono_literals;
using protocol::CandidateKind;
using testing::DirectLaneHost;
using testing::LaneReply;
using testing::PunchingPeer;

// These texts are looked up in the captured log, so they have to change together with the messages
// they match.
const char* const kAsking = "p2p: trying the direct path again";
const char* const kDisagreed = "p2p: the host did not agree to try the direct path again";
const char* const kStays = "p2p: no direct path answered this time; the session stays on the relay";
const char* const kNoChannel =
    "p2p: no probe channel to punch again with (the first punch is still running?)";

// A session on the relay: the viewer's relay socket with its probe channel parked in the
// slot, and the relay connection the redial lane is opened on.
class RedialTest : public ::testing::Test {
 protected:
  // The relay must be listening before the endpoint is opened toward it, and the connection is
  // made from that same endpoint.
  void SetUp() override {
    env.set("TAVREN_TLS_ROOTS", testing::session_pki()["root"].cert_path.string());
    auto options = testing::session_peer_options("relay", "vesk-relay/1");
    // Has to be set before the options are moved into the peer.
    options.on_connection_stream = lanes.handler();
    relay = std::make_unique<testing::QuicPeer>(std::move(options));

    auto opened = quic::open_probing_endpoint(io.get_executor(), "vesk-relay/1", relay->address());
    ASSERT_TRUE(opened.ok());
    probing = std::move(opened).value();
    // Parks the channel as a finished first punch would, because a redial takes it from the slot.
    restore_probe_channel(probe_slot,
                          quic::ProbeChannel{probing.socket, std::move(probing.probes)});
    // The relay is accepted by its certificate's SHA-256 fingerprint.
    auto config = quic::pinned_client_config(
        "vesk-relay/1", trust::certificate_sha256_hex(testing::session_pki()["relay"].der),
        quic::direct_transport_settings(std::nullopt));
    ASSERT_TRUE(config.ok());
    auto connected = testing::run_coroutine<Result<std::shared_ptr<quic::Connection>>>(
        io, [&] { return probing.endpoint->connect(relay->address(), "localhost", *config); });
    // The outer value says that the coroutine finished, the inner one that the connection was
    // made.
    ASSERT_TRUE(connected && connected->ok());
    relay_connection = std::move(*connected).value();
  }

  // Builds fresh inputs for one attempt. Without a pin the trial stays empty, so the host can
  // agree and there is still nothing to try.
  RedialInputs inputs_toward(const protocol::SocketAddress& host, std::optional<std::string> pin) {
    RedialInputs inputs;
    inputs.session = "session-7";
    inputs.media_token = "media-token";
    inputs.pairs = {
        {{CandidateKind::Host, *probing.endpoint->local_address()}, {CandidateKind::Host, host}}};
    if (pin) {
      auto config =
          quic::pinned_client_config("vesk-media/1", *pin, quic::direct_transport_settings(1000ms));
      inputs.trial = DirectTrial{probing.endpoint, std::move(config).value()};
    }
    inputs.probe_slot = probe_slot;
    inputs.connection = relay_connection;
    // The fixture keeps its own sender, so the same queue can serve several redials in one test.
    inputs.results = results.first;
    // Limits far beyond what a loaded machine takes: a host that answers always makes them.
    inputs.timing = {8, 20000ms};
    // Limits the wait for the host's agreement, separately from the handshake limit above.
    inputs.answer_limit = 30000ms;
    return inputs;
  }

  // Runs one redial; exactly one result must come of it.
  RedialResult redial(RedialInputs inputs) {
    // On the relay socket's strand, as in a session.
    auto done = testing::run_coroutine<bool>(io, probing.endpoint->strand(),
                                             [&]() -> asio::awaitable<bool> {
                                               co_await redial_direct_path(std::move(inputs));
                                               co_return true;
                                             });
    EXPECT_TRUE(done.has_value());
    auto result = results.second.try_receive();
    EXPECT_TRUE(result.has_value());
    // A second receive must find nothing, which catches an attempt that reports twice.
    EXPECT_FALSE(results.second.try_receive().has_value());
    return result ? std::move(*result) : RedialResult{};
  }

  bool holds_channel() const {
    return probe_slot->inspect([](const auto& channel) { return channel.has_value(); });
  }

  testing::ScopedEnv env;
  asio::io_context io;
  // Declared before the relay, whose stream handler comes from it, so it is destroyed after the
  // relay.
  DirectLaneHost lanes;
  std::unique_ptr<testing::QuicPeer> relay;
  quic::ProbingEndpoint probing;
  std::shared_ptr<quic::Connection> relay_connection;
  ProbeChannelSlot probe_slot = new_slot<std::optional<quic::ProbeChannel>>();
  std::pair<RedialResultQueue::Sender, RedialResultQueue::Receiver> results =
      RedialResultQueue::make();
};

TEST_F(RedialTest, AnAgreedRedialPunchesAgainAndWinsADirectConnection) {
  log::Capture capture;
  PunchingPeer host;
  const RedialResult won = redial(inputs_toward(host.address(), host.pin()));

  ASSERT_NE(won.connection, nullptr);
  EXPECT_EQ(won.connection->remote_address(), host.address());
  // The same local port as the relay endpoint, so no second socket was opened for the direct path.
  EXPECT_EQ(won.connection->local_address().port, probing.endpoint->local_address()->port);
  EXPECT_GT(host.checks_received(), 0u);
  EXPECT_TRUE(holds_channel());
  const auto asked = lanes.requests();
  // One request went over the lane, carrying the session and token from the inputs.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, 6);
  EXPECT_EQ(asked[0].session, "session-7");
  EXPECT_EQ(asked[0].media_token, "media-token");
  EXPECT_EQ(capture.with_message(kAsking).size(), 1u);
  EXPECT_TRUE(capture.with_message(kStays).empty());
}

TEST_F(RedialTest, AFailedHandshakeStaysOnTheRelayAndLeavesTheChannelForTheNextRun) {
  log::Capture capture;
  PunchingPeer host;
  // The host agrees and its certificate is the obstacle: the pin does not match, so the handshake
  // fails after the punch.
  EXPECT_EQ(redial(inputs_toward(host.address(), std::string(64, '0'))).connection, nullptr);
  EXPECT_TRUE(holds_channel());
  EXPECT_EQ(capture.with_message(kStays).size(), 1u);
  // The next run punches again on the same channel.
  EXPECT_NE(redial(inputs_toward(host.address(), host.pin())).connection, nullptr);
}

TEST_F(RedialTest, AHostThatDoesNotAgreeGetsNoProbes) {
  // The first two replies are a refusal and no answer at all. The other two are malformed: a frame
  // of 65 bytes where 64 is the limit, and a variant index of 2 where only 0 and 1 exist.
  const struct {
    LaneReply reply;
    const char* error;
  } cases[] = {
      {LaneReply::Refuse, "the host refused to try the direct path again"},
      {LaneReply::Silent, "the host did not answer the redial within 300ms"},
      {LaneReply::Oversize, "media frame too large: 65 bytes (max 64)"},
      {LaneReply::BadIndex, "invalid value: integer `2`, expected variant index 0 <= i < 2"},
  };
  PunchingPeer host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    log::Capture capture;
    lanes.set_reply(c.reply);
    // The one host serves all the cases, so its count is compared with the value before this
    // attempt.
    const unsigned checks_before = host.checks_received();
    auto inputs = inputs_toward(host.address(), host.pin());
    // A silent host runs the wait out, whatever its length.
    if (c.reply == LaneReply::Silent) inputs.answer_limit = 300ms;
    EXPECT_EQ(redial(std::move(inputs)).connection, nullptr);

    EXPECT_EQ(host.checks_received(), checks_before);
    // The channel must still be in the slot, or the next case could not punch.
    EXPECT_TRUE(holds_channel());
    const auto line = capture.with_message(kDisagreed);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].target, "vesk_media::pipeline");
    EXPECT_NE(line[0].field("error").value_or("").find(c.error), std::string::npos)
        << line[0].field("error").value_or("");
    // A refusal has its own message, so the line about an unanswered path must not appear as well.
    EXPECT_TRUE(capture.with_message(kStays).empty());
  }
}

TEST_F(RedialTest, AnAgreedRedialWithoutATrialOrAChannelSendsNoProbe) {
  PunchingPeer host;
  {
    log::Capture capture;
    EXPECT_EQ(redial(inputs_toward(host.address(), std::nullopt)).connection, nullptr);
    EXPECT_EQ(capture.with_message(kStays).size(), 1u);
    // The channel was there; only the trial was missing.
    EXPECT_TRUE(capture.with_message(kNoChannel).empty());
  }
  {
    // The first punch still holds the channel.
    auto held = take_probe_channel(probe_slot);
    log::Capture capture;
    EXPECT_EQ(redial(inputs_toward(host.address(), host.pin())).connection, nullptr);
    EXPECT_EQ(capture.with_message(kNoChannel).size(), 1u);
    EXPECT_EQ(capture.with_message(kStays).size(), 1u);
    // The redial must not put anything into a slot from which it took nothing.
    EXPECT_FALSE(holds_channel());
  }
  EXPECT_EQ(host.checks_received(), 0u);
  // Both attempts asked the host first; the missing trial or channel matters only after it has
  // agreed.
  EXPECT_EQ(lanes.requests().size(), 2u);
}

}  // namespace
}  // namespace tavren::session
