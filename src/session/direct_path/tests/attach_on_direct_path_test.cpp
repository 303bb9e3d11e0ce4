/*
 * Runs the attach exchange, and the two ways a direct connection is given up, over a live QUIC
 * connection to a test host. SetUp starts the host and dials it, `attach` performs one exchange
 * and hands back the queued outcome, and the tests steer the host through its scripted replies.
 * Work on the connection is run on the connection's own executor.
 */
#include "session/direct_path/attach_on_direct_path.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "env/log.hpp"
#include "peers/direct_lane_host.hpp"
#include "peers/session_pki.hpp"
#include "quic/endpoints.hpp"
#include "session/direct_path/direct_path_retry.hpp"
#include "support/coroutine_runner.hpp"
#include "support/run_on_executor.hpp"
#include "trust/pin.hpp"

namespace tavren::session {
namespace {

using namespace std::chrono_literals;
using testing::DirectLaneHost;
using testing::LaneReply;

const std::vector<uint8_t> kMediaAfterAttach = {0, 0, 0, 3, 'v', 'i', 'd'};

// A direct connection to a host that answers attach lanes as told, and then sends a frame
// of media on an accepted one.
class AttachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lanes.after_attach = [](std::shared_ptr<quic::Connection>,
                            quic::Stream lane) -> asio::awaitable<void> {
      (void)co_await lane.write_all(kMediaAfterAttach);
      (void)co_await lane.read_exact(1);  // held open until the viewer goes
    };
    auto options = testing::session_peer_options("host", "vesk-media/1");
    options.on_connection_stream = lanes.handler();
    host = std::make_unique<testing::QuicPeer>(std::move(options));
    // The pin is the SHA-256 of the test PKI's host certificate, so the endpoint is tied to that
    // one certificate.
    auto endpoint = quic::open_pinned_endpoint(
        io.get_executor(), "vesk-media/1",
        trust::certificate_sha256_hex(testing::session_pki()["host"].der), host->address());
    ASSERT_TRUE(endpoint.ok());
    auto connected = testing::run_coroutine<Result<std::shared_ptr<quic::Connection>>>(
        io, [&] { return (*endpoint)->connect(host->address(), "localhost"); });
    // There are two layers to check: whether the coroutine run gave a value at all, and whether
    // the connect inside it succeeded.
    ASSERT_TRUE(connected && connected->ok());
    connection = std::move(*connected).value();
  }

  // GoogleTest's ASSERT macros need a function that returns void, so a missing outcome is recorded
  // with EXPECT and a default one is returned.
  AttachOutcome attach() {
    auto [sender, receiver] = AttachOutcomeQueue::make();
    auto done =
        testing::run_coroutine<bool>(io, connection->executor(), [&]() -> asio::awaitable<bool> {
          co_await attach_on_direct_path("session-7", "media-token", connection, sender, 300ms);
          co_return true;
        });
    EXPECT_TRUE(done.has_value());
    // The coroutine has ended by now, so the outcome must already be queued; `try_receive` does
    // not wait for a late one.
    auto outcome = receiver.try_receive();
    EXPECT_TRUE(outcome.has_value());
    return outcome ? std::move(*outcome) : AttachOutcome{};
  }

  // Members are destroyed in reverse order: the connection goes before the `io` it was opened on,
  // and the host before the `lanes` that supplied its handler.
  asio::io_context io;
  DirectLaneHost lanes;
  std::unique_ptr<testing::QuicPeer> host;
  std::shared_ptr<quic::Connection> connection;
};

TEST_F(AttachTest, AnAcceptedAttachLaneCarriesTheMediaFromThenOn) {
  AttachOutcome outcome = attach();
  EXPECT_EQ(outcome.connection, connection);
  ASSERT_TRUE(outcome.lane.ok()) << outcome.lane.error().full();
  const auto asked = lanes.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, 5);
  EXPECT_EQ(asked[0].session, "session-7");
  EXPECT_EQ(asked[0].media_token, "media-token");
  // Reading the full media bytes from the returned lane shows that the attach took its reply and
  // nothing beyond it.
  auto media = testing::run_coroutine<Result<std::vector<uint8_t>>>(
      io, connection->executor(),
      [&] { return outcome.lane->read_exact(kMediaAfterAttach.size()); });
  ASSERT_TRUE(media && media->ok());
  EXPECT_EQ(**media, kMediaAfterAttach);
}

TEST_F(AttachTest, EveryOtherAnswerIsAnErrorInTheOutcome) {
  const struct {
    LaneReply reply;
    const char* error;
  } cases[] = {
      {LaneReply::Refuse, "the host refused the attach"},
      {LaneReply::Silent, "the host did not answer the attach within 300ms"},
      {LaneReply::BadIndex, "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {LaneReply::Oversize, "media frame too large: 65 bytes (max 64)"},
  };
  // All four cases share one connection, so an attach that fails must also leave the connection
  // fit to open the next lane.
  for (const auto& c : cases) {
    lanes.set_reply(c.reply);
    const AttachOutcome outcome = attach();
    EXPECT_EQ(outcome.connection, connection);
    ASSERT_FALSE(outcome.lane.ok()) << c.error;
    EXPECT_NE(outcome.lane.error().full().find(c.error), std::string::npos)
        << outcome.lane.error().full();
  }
}

// The same live connection stands for one a redial won.
TEST_F(AttachTest, ARedialSlowerThanTheRelayIsClosedAndTheNextOnePutOff) {
  log::Capture capture;
  DirectPathRetryState state;
  note_direct_attempt(state, 0);
  // The fall-back at 5'000 plus the default first delay of 15'000 makes the redial due at exactly
  // 20'000.
  note_fallback(state, 5'000);
  push_relay_rtt(state, 10);
  ASSERT_TRUE(take_due_redial(state, 20'000));

  // A direct round trip of 100 ms against a typical relay one of 10 ms is far too slow, so no
  // connection comes back.
  EXPECT_EQ(testing::run_on(
                io, connection->executor(),
                [&] { return take_redialled_connection(state, connection, 100, true, 25'000); }),
            nullptr);
  ASSERT_TRUE(connection->close_reason().has_value());
  EXPECT_EQ(connection->close_reason()->message(), "connection closed locally: error 0");
  // The wait counts from 25'000, when the redial's result came in, and has doubled from 15'000 to
  // 30'000.
  EXPECT_EQ(state.next_redial_ms, 25'000u + 30'000u);
  EXPECT_EQ(capture.with_message("p2p: keeping this session's media on the relay").size(), 1u);
}

TEST_F(AttachTest, FallingBackClosesTheDirectConnectionWithItsOwnCode) {
  testing::run_on(io, connection->executor(), [&] { close_relay_fallback(*connection); });
  ASSERT_TRUE(connection->close_reason().has_value());
  // Code 26210 sets this close apart from the 0 used when a redialled connection is turned down.
  EXPECT_EQ(connection->close_reason()->message(), "connection closed locally: error 26210");
  EXPECT_TRUE(testing::run_on(io, connection->executor(),
                              [&] { return liveness_of(*connection).closed.has_value(); }));
}

}  // namespace
}  // namespace tavren::session
