#include <gtest/gtest.h>

#include "quic/tests/loopback_fixture.hpp"

namespace tavren::quic::testing {
namespace {

using Connected = Result<std::shared_ptr<Connection>>;

struct Family {
  const char* name;
  protocol::IpAddress loopback;
};

class LoopbackConnection : public ::testing::TestWithParam<Family> {
 protected:
  asio::io_context io;
};

TEST_P(LoopbackConnection, HandshakeAgreesOnProtocolAndSendsNoNameForAnAddress) {
  QuicPeerOptions options = peer_options("localhost");
  options.bind = {GetParam().loopback, 0};
  QuicPeer peer(options);
  auto endpoint = loopback_endpoint(io, peer.address(), pinned_config("localhost"));
  const std::string literal = protocol::to_string(GetParam().loopback);
  auto connected = run_bounded<Connected>(
      io, endpoint->strand(), [&]() { return endpoint->connect(peer.address(), literal); });
  ASSERT_TRUE(connected);
  ASSERT_TRUE(connected->ok()) << connected->error().full();
  EXPECT_EQ(connected->value()->alpn(), "vesk-media/1");
  ASSERT_TRUE(peer.wait_for_handshakes(1));
  EXPECT_EQ(peer.last_server_name(), "");
}

TEST_P(LoopbackConnection, SendsTheHostNameAsServerName) {
  QuicPeerOptions options = peer_options("localhost");
  options.bind = {GetParam().loopback, 0};
  QuicPeer peer(options);
  auto endpoint = loopback_endpoint(io, peer.address(), pinned_config("localhost"));
  auto connected = run_bounded<Connected>(
      io, endpoint->strand(), [&]() { return endpoint->connect(peer.address(), "relay.test"); });
  ASSERT_TRUE(connected);
  ASSERT_TRUE(connected->ok()) << connected->error().full();
  ASSERT_TRUE(peer.wait_for_handshakes(1));
  EXPECT_EQ(peer.last_server_name(), "relay.test");
}

INSTANTIATE_TEST_SUITE_P(Families, LoopbackConnection,
                         ::testing::Values(Family{"v4", protocol::IpAddress::v4(127, 0, 0, 1)},
                                           Family{"v6", *protocol::parse_ip_address("::1")}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavren::quic::testing
