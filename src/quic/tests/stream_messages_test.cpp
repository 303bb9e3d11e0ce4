/*
 * Checks the typed message layer that sits on top of the frames: control messages travel as JSON
 * in control frames, media messages in a binary encoding in media frames. The client side uses the
 * send and read helpers under test, while the peer handlers work with raw frames and the codec
 * directly, so the two ends do not share the same helper calls. One stream carries both kinds in
 * turn, which works only if the two sides agree on the order.
 */
#include "quic/stream_messages.hpp"

#include <string>

#include <gtest/gtest.h>

#include "protocol/binary/binary.hpp"
#include "protocol/frame.hpp"
#include "quic/stream_frames.hpp"
#include "quic/tests/loopback_fixture.hpp"

namespace tavren::quic::testing {
namespace {

using protocol::BrokerToClient;
using protocol::ClientToBroker;
using protocol::ClientToMediaHost;
using protocol::MediaHostToClient;

// A broker and host in one: answers a control request with an error reply, and a media
// message with the echo of its token, after checking what arrived.
asio::awaitable<void> answer_both(Stream stream) {
  // The order is fixed: a control request and its reply, then a media message and its reply. A
  // failed step returns early without answering, so the client's read reports an error in place of
  // a reply.
  auto request = co_await read_control_frame(stream);
  if (!request) co_return;
  const std::string text(request->begin(), request->end());
  // A request without fields is a bare JSON string, quotes included, so the whole text is
  // compared. Anything else gets the code Internal, which the client's check for NoMediaPath then
  // catches.
  const std::string reply = text == R"("ListDesktops")"
                                ? R"({"Error":{"code":"NoMediaPath","message":"none"}})"
                                : R"({"Error":{"code":"Internal","message":"unexpected"}})";
  if (!co_await write_control_frame(stream, reply)) co_return;
  auto frame = co_await read_media_frame(stream, 64);
  if (!frame) co_return;
  auto message = protocol::decode<ClientToMediaHost>(*frame);
  if (!message) co_return;
  // get_if gives null when the message decoded but is of another kind.
  const auto* echo = std::get_if<ClientToMediaHost::Echo>(&message->message);
  if (echo == nullptr) co_return;
  // The token is taken from the decoded request, so a matching reply shows that it survived both
  // directions.
  const auto answer =
      protocol::encode(MediaHostToClient{MediaHostToClient::EchoReply{echo->token}});
  (void)co_await write_binary_frame(stream, answer);
}

TEST(StreamMessages, ControlAndMediaMessagesTravelWhole) {
  QuicPeerOptions options = peer_options("localhost");
  options.on_stream = &answer_both;
  PeerSession session(options);
  ASSERT_TRUE(session.connection);
  auto replies = session.run<Result<std::pair<BrokerToClient, MediaHostToClient>>>(
      [&]() -> asio::awaitable<Result<std::pair<BrokerToClient, MediaHostToClient>>> {
        auto stream = session.connection->open_bidi_stream();
        if (!stream) co_return stream.error();
        if (auto sent = co_await send_control_message(*stream, {ClientToBroker::ListDesktops{}});
            !sent) {
          co_return sent.error();
        }
        auto reply = co_await read_control_reply(*stream);
        if (!reply) co_return reply.error();
        if (auto sent = co_await send_framed_message(*stream, {ClientToMediaHost::Echo{77}});
            !sent) {
          co_return sent.error();
        }
        // Starts right where the control reply ended; if read_control_reply consumed too much or
        // too little, the header read here would be wrong.
        auto host = co_await read_host_message(*stream, protocol::kMediaStreamFrameBound);
        if (!host) co_return host.error();
        co_return std::pair{std::move(*reply), std::move(*host)};
      });
  ASSERT_TRUE(replies);
  ASSERT_TRUE(replies->ok()) << replies->error().full();
  // An Error reply is still a successfully read message, so it arrives in the value of the Result
  // and not as its error.
  const auto* error = std::get_if<BrokerToClient::Error>(&replies->value().first.value);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->response.code, protocol::BrokerErrorCode::NoMediaPath);
  EXPECT_EQ(replies->value().second, (MediaHostToClient{MediaHostToClient::EchoReply{77}}));
}

TEST(StreamMessages, AnEmptyControlReplyDoesNotDecode) {
  QuicPeerOptions options = peer_options("localhost");
  options.on_stream = [](Stream stream) -> asio::awaitable<void> {
    (void)co_await write_control_frame(stream, "");
    auto hold = co_await stream.read_exact(1);
  };
  PeerSession session(options);
  ASSERT_TRUE(session.connection);
  auto reply =
      session.run<Result<BrokerToClient>>([&]() -> asio::awaitable<Result<BrokerToClient>> {
        auto stream = session.connection->open_bidi_stream();
        if (!stream) co_return stream.error();
        // The peer learns of the stream from its first bytes.
        if (auto sent = co_await send_control_message(*stream, {ClientToBroker::Bye{}}); !sent) {
          co_return sent.error();
        }
        co_return co_await read_control_reply(*stream);
      });
  ASSERT_TRUE(reply);
  ASSERT_FALSE(reply->ok());
  // The frame layer delivers a frame of length zero without complaint, so the failure must come
  // from the JSON parser, which finds no value to read.
  EXPECT_EQ(reply->error().full(), "EOF while parsing a value at line 1 column 0");
}

}  // namespace
}  // namespace tavren::quic::testing
