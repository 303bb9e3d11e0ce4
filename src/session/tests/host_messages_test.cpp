/*
 * Sends one client message over a QUIC connection to a local peer and reads one reply, all driven
 * from the fixture's io_context. start_host both starts the peer and connects to it, so it must
 * run before ask, which opens a fresh stream for its exchange. The peer either echoes the token it
 * decoded or sends bytes the test chose, which covers a good answer and one that cannot be
 * decoded.
 */
#include "session/host_messages.hpp"

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "peers/session_pki.hpp"
#include "protocol/binary/binary.hpp"
#include "protocol/frame.hpp"
#include "quic/endpoints.hpp"
#include "quic/stream_frames.hpp"
#include "support/coroutine_runner.hpp"
#include "trust/pin.hpp"

namespace tavren::session {
namespace {

using protocol::ClientToMediaHost;
using protocol::MediaHostToClient;

// A host that reads one binary frame and answers it: with `other` when given, else with
// the echo of an Echo's token.
class HostMessagesTest : public ::testing::Test {
 protected:
  // An empty `other` selects the echo. A failed ASSERT leaves only this function, not the test, so
  // each test checks `connection` before it goes on.
  void start_host(std::vector<uint8_t> other) {
    auto options = tavren::testing::session_peer_options("host", "vesk-media/1");
    // `other` is captured by value because the handler runs when a stream arrives, after this
    // function has returned.
    options.on_stream = [other](quic::Stream stream) -> asio::awaitable<void> {
      auto frame = co_await quic::read_media_frame(stream, 64);
      if (!frame) co_return;
      std::vector<uint8_t> answer = other;
      auto message = protocol::decode<ClientToMediaHost>(*frame);
      if (answer.empty() && message) {
        const auto* echo = std::get_if<ClientToMediaHost::Echo>(&message->message);
        if (echo == nullptr) co_return;
        answer = protocol::encode(MediaHostToClient{MediaHostToClient::EchoReply{echo->token}});
      }
      (void)co_await quic::write_binary_frame(stream, answer);
      // Waits for a byte that ask does not send, which keeps the handler and the stream it owns
      // alive while the client reads the answer.
      auto hold = co_await stream.read_exact(1);
    };
    host = std::make_unique<tavren::testing::QuicPeer>(std::move(options));
    // The pin is computed from the peer's own certificate, so the connection needs no trust root
    // to be set up.
    auto endpoint = quic::open_pinned_endpoint(
        io.get_executor(), "vesk-media/1",
        trust::certificate_sha256_hex(tavren::testing::session_pki()["host"].der), host->address());
    ASSERT_TRUE(endpoint.ok());
    auto connected = tavren::testing::run_coroutine<Result<std::shared_ptr<quic::Connection>>>(
        io, [&] { return (*endpoint)->connect(host->address(), "localhost"); });
    // Two layers are checked: the outer optional is empty when the coroutine did not finish, and
    // the inner Result holds a connection error.
    ASSERT_TRUE(connected && connected->ok());
    connection = std::move(*connected).value();
  }

  // Runs on the connection's executor, where its streams have to be used. An empty optional means
  // no outcome at all, which differs from a Result that holds an error.
  std::optional<Result<MediaHostToClient>> ask(const ClientToMediaHost& message) {
    return tavren::testing::run_coroutine<Result<MediaHostToClient>>(
        io, connection->executor(), [&]() -> asio::awaitable<Result<MediaHostToClient>> {
          auto stream = connection->open_bidi_stream();
          if (!stream) co_return stream.error();
          TAVREN_CO_RETURN_IF_ERROR(co_await send_framed_message(*stream, message));
          co_return co_await read_host_message(*stream, protocol::kMediaStreamFrameBound);
        });
  }

  // Declared before the connection, so it is destroyed after it.
  asio::io_context io;
  std::unique_ptr<tavren::testing::QuicPeer> host;
  std::shared_ptr<quic::Connection> connection;
};

TEST_F(HostMessagesTest, AMessageAndItsAnswerTravelWhole) {
  start_host({});
  ASSERT_TRUE(connection);
  auto reply = ask({ClientToMediaHost::Echo{77}});
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->ok()) << reply->error().full();
  EXPECT_EQ(reply->value(), (MediaHostToClient{MediaHostToClient::EchoReply{77}}));
}

TEST_F(HostMessagesTest, AFrameThatHoldsNoHostMessageIsAnError) {
  // Read as a 32-bit variant index, four 0xff bytes give 4294967295, which no message has. The
  // frame around them is well formed, so the error comes from decoding and not from reading.
  start_host({0xff, 0xff, 0xff, 0xff});
  ASSERT_TRUE(connection);
  auto reply = ask({ClientToMediaHost::Echo{77}});
  ASSERT_TRUE(reply);
  ASSERT_FALSE(reply->ok());
  // The variant count stays out: it grows with the protocol.
  EXPECT_THAT(reply->error().full(),
              ::testing::StartsWith("invalid value: integer `4294967295`, expected variant index"));
}

}  // namespace
}  // namespace tavren::session
