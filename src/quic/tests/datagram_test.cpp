#include <gtest/gtest.h>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "quic/tests/loopback_fixture.hpp"
#include "support/scoped_env.hpp"

namespace tavren::quic::testing {
namespace {

using Bytes = std::vector<uint8_t>;

asio::awaitable<void> sleep_for(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

SharedClientConfig config_with_transport(TransportSettings transport) {
  auto config = std::make_shared<ClientConfig>(*pinned_config("localhost"));
  config->transport = std::make_shared<const TransportSettings>(transport);
  return config;
}

TEST(Datagrams, TravelBothWays) {
  PeerSession session(peer_options("localhost"));
  ASSERT_TRUE(session.connection);
  ASSERT_TRUE(session.connection->max_datagram_size().has_value());
  EXPECT_GE(*session.connection->max_datagram_size(), 1150u);
  const Bytes sent(1100, 0x5a);
  auto echoed = session.run<Result<Bytes>>([&]() -> asio::awaitable<Result<Bytes>> {
    if (auto status = session.connection->send_datagram(sent); !status) co_return status.error();
    co_return co_await session.connection->read_datagram();
  });
  ASSERT_TRUE(echoed && echoed->ok());
  EXPECT_EQ(echoed->value(), sent);
  EXPECT_EQ(session.peer->received_datagrams(), std::vector<Bytes>{sent});

  session.peer->send_datagram({1, 2, 3});
  auto pushed = session.run<Result<Bytes>>([&] { return session.connection->read_datagram(); });
  ASSERT_TRUE(pushed && pushed->ok());
  EXPECT_EQ(pushed->value(), (Bytes{1, 2, 3}));
}

TEST(Datagrams, FullReceiveQueueDropsTheOldest) {
  TransportSettings transport = *pinned_config("localhost")->transport;
  transport.datagram_receive_buffer = 3000;
  PeerSession session(peer_options("localhost"), config_with_transport(transport));
  ASSERT_TRUE(session.connection);
  for (uint8_t i = 0; i < 5; ++i)
    session.peer->send_datagram(Bytes(1000, i));
  auto received = session.run<std::vector<Bytes>>([&]() -> asio::awaitable<std::vector<Bytes>> {
    while (session.connection->dropped_incoming_datagrams() < 2) {
      co_await sleep_for(std::chrono::milliseconds(5));
    }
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
  uint64_t sent = 0;
  for (int i = 0; i < 200; ++i) {
    if (session.connection->send_datagram(Bytes(1000, 1))) ++sent;
  }
  EXPECT_EQ(sent, 200u);
  EXPECT_GT(session.connection->dropped_outgoing_datagrams(), 0u);
}

TEST(Datagrams, RefusedWhenTurnedOff) {
  tavren::testing::ScopedEnv env;
  env.set("TAVREN_DATAGRAMS", "0");
  TransportSettings transport = transport_settings();
  ASSERT_FALSE(transport.datagram_receive_buffer.has_value());
  PeerSession session(peer_options("localhost"), config_with_transport(transport));
  ASSERT_TRUE(session.connection);
  EXPECT_FALSE(session.connection->max_datagram_size().has_value());
  auto refused = session.connection->send_datagram(Bytes{1});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "datagrams are turned off");
}

TEST(Datagrams, RefusedWhenThePeerTakesNone) {
  QuicPeerOptions options = peer_options("localhost");
  options.datagrams = false;
  PeerSession session(options);
  ASSERT_TRUE(session.connection);
  EXPECT_FALSE(session.connection->max_datagram_size().has_value());
  auto refused = session.connection->send_datagram(Bytes{1});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "the peer does not accept datagrams");
}

}  // namespace
}  // namespace tavren::quic::testing
