/*
 * Runs QUIC datagrams between a client connection and a loopback peer: echo and push delivery,
 * loss of the oldest when either queue is full, and two reasons for refusing a send. Each test
 * builds a PeerSession, adjusting the client's transport settings or the peer's options first
 * where the case needs it. Client sends happen on the endpoint's strand, either inside a coroutine
 * given to run() or through on_strand().
 */
#include <functional>
#include <variant>

#include <gtest/gtest.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "quic/tests/loopback_fixture.hpp"
#include "support/coroutine_runner.hpp"
#include "support/scoped_env.hpp"

namespace tavren::quic::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the pinned configuration before replacing its transport, so the certificate check and the
// ALPN stay as they were.
SharedClientConfig config_with_transport(TransportSettings transport) {
  auto config = std::make_shared<ClientConfig>(*pinned_config("localhost"));
  config->transport = std::make_shared<const TransportSettings>(transport);
  return config;
}

// Sends with `send` until a datagram comes back, for at most ten seconds: any single
// datagram may be lost.
asio::awaitable<Result<Bytes>> resend_until_received(Connection& connection,
                                                     std::function<Status()> send) {
  using namespace asio::experimental::awaitable_operators;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // A refused send ends the loop at once with its error; only silence is answered by sending
    // again.
    TAVREN_CO_RETURN_IF_ERROR(send());
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
    // Whichever finishes first wins and the other is cancelled. Index 0 is the read, which is
    // returned even if it holds an error; index 1 is the 200 ms timer, after which the loop sends
    // again, so about 50 attempts fit into the ten seconds.
    auto got = co_await (connection.read_datagram() || timer.async_wait(asio::use_awaitable));
    if (got.index() == 0) co_return std::get<0>(std::move(got));
  }
  co_return Error("no datagram came back");
}

TEST(Datagrams, TravelBothWays) {
  PeerSession session(peer_options("localhost"));
  ASSERT_TRUE(session.connection);
  ASSERT_TRUE(session.connection->max_datagram_size().has_value());
  // Before path MTU discovery the path is QUIC's minimum of 1200 bytes, less our overhead.
  EXPECT_GE(*session.connection->max_datagram_size(), 1136u);
  const Bytes sent(1100, 0x5a);
  auto echoed = session.run<Result<Bytes>>([&] {
    return resend_until_received(*session.connection,
                                 [&] { return session.connection->send_datagram(sent); });
  });
  ASSERT_TRUE(echoed);
  ASSERT_TRUE(echoed->ok()) << echoed->error().full();
  EXPECT_EQ(echoed->value(), sent);
  const auto received = session.peer->received_datagrams();
  ASSERT_FALSE(received.empty());
  // Resending may have delivered several copies, so their number is left open and each one is
  // compared.
  for (const auto& datagram : received)
    EXPECT_EQ(datagram, sent);

  // Late echoes of the resent datagrams may still be on their way; the push is told apart.
  const Bytes pushed_bytes{1, 2, 3};
  auto pushed = session.run<Result<Bytes>>([&]() -> asio::awaitable<Result<Bytes>> {
    for (;;) {
      auto got = co_await resend_until_received(*session.connection, [&] {
        session.peer->send_datagram(pushed_bytes);
        return Status{};
      });
      // A leftover echo is 1100 bytes of 0x5a, fails the comparison and sends the loop round
      // again. An error ends it too, so a dead connection does not keep it spinning.
      if (!got || *got == pushed_bytes) co_return got;
    }
  });
  ASSERT_TRUE(pushed);
  ASSERT_TRUE(pushed->ok()) << pushed->error().full();
  EXPECT_EQ(pushed->value(), pushed_bytes);
}

TEST(Datagrams, FullReceiveQueueDropsTheOldest) {
  TransportSettings transport = *pinned_config("localhost")->transport;
  // Room for three of the five 1000-byte datagrams: 0 and 1 are pushed out, while 2, 3 and 4 stay.
  transport.datagram_receive_buffer = 3000;
  PeerSession session(peer_options("localhost"), config_with_transport(transport));
  ASSERT_TRUE(session.connection);
  // The client's handshake can end before the peer's, which sends no datagram until its own has.
  ASSERT_TRUE(session.peer->wait_for_handshakes(1));
  for (uint8_t i = 0; i < 5; ++i)
    session.peer->send_datagram(Bytes(1000, i));
  // Three held and two dropped account for all five, so the second drop shows that everything has
  // arrived. Reading earlier would free room and change which datagrams are lost.
  ASSERT_TRUE(::tavren::testing::run_until(
      session.io, [&] { return session.connection->dropped_incoming_datagrams() >= 2; }));
  auto received = session.run<std::vector<Bytes>>([&]() -> asio::awaitable<std::vector<Bytes>> {
    std::vector<Bytes> all;
    for (int i = 0; i < 3; ++i)
      all.push_back(*co_await session.connection->read_datagram());
    co_return all;
  });
  ASSERT_TRUE(received);
  ASSERT_EQ(received->size(), 3u);
  EXPECT_EQ(received->front().front(), 2);
  EXPECT_EQ(received->back().front(), 4);
  EXPECT_EQ(session.connection->dropped_incoming_datagrams(), 2u);
}

TEST(Datagrams, FullSendQueueDropsTheOldest) {
  TransportSettings transport = *pinned_config("localhost")->transport;
  transport.datagram_send_buffer = 2500;
  PeerSession session(peer_options("localhost"), config_with_transport(transport));
  ASSERT_TRUE(session.connection);
  // Queued faster than the congestion window lets them out.
  const uint64_t sent = session.on_strand([&] {
    uint64_t queued = 0;
    // This offers 200,000 bytes to a buffer of 2500 in one uninterrupted piece of work on the
    // strand.
    for (int i = 0; i < 200; ++i) {
      if (session.connection->send_datagram(Bytes(1000, 1))) ++queued;
    }
    return queued;
  });
  // A send succeeds once the newcomer is queued. The older datagrams it pushes out show up only in
  // the drop counter, not in the result.
  EXPECT_EQ(sent, 200u);
  EXPECT_GT(session.connection->dropped_outgoing_datagrams(), 0u);
}

TEST(Datagrams, RefusedWhenTurnedOff) {
  tavren::testing::ScopedEnv env;
  // Has to be set before transport_settings() is called, which then leaves the receive buffer
  // empty; that missing value is what turns datagrams off.
  env.set("TAVREN_DATAGRAMS", "0");
  TransportSettings transport = transport_settings();
  ASSERT_FALSE(transport.datagram_receive_buffer.has_value());
  PeerSession session(peer_options("localhost"), config_with_transport(transport));
  ASSERT_TRUE(session.connection);
  EXPECT_FALSE(session.connection->max_datagram_size().has_value());
  auto refused = session.on_strand([&] { return session.connection->send_datagram(Bytes{1}); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "datagrams are turned off");
}

TEST(Datagrams, RefusedWhenThePeerTakesNone) {
  QuicPeerOptions options = peer_options("localhost");
  // The client still has datagrams on here. The peer alone takes none, and the error text tells
  // this case from the one where the client turned them off.
  options.datagrams = false;
  PeerSession session(options);
  ASSERT_TRUE(session.connection);
  EXPECT_FALSE(session.connection->max_datagram_size().has_value());
  auto refused = session.on_strand([&] { return session.connection->send_datagram(Bytes{1}); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "the peer does not accept datagrams");
}

}  // namespace
}  // namespace tavren::quic::testing
