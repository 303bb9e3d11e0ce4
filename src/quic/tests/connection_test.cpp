#include <future>
#include <ostream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "env/log.hpp"
#include "quic/peer_close.hpp"
#include "quic/tests/loopback_fixture.hpp"
#include "quic/udp_socket.hpp"
#include "support/coroutine_runner.hpp"
#include "support/result_matchers.hpp"

namespace tavren::quic::testing {
namespace {

using Connected = Result<std::shared_ptr<Connection>>;

struct Family {
  const char* name;
  protocol::IpAddress loopback;
};

// Test names carry the case; the parameter printout need not repeat it in bytes.
void PrintTo(const Family& value, std::ostream* out) {
  *out << value.name;
}

// A loopback UDP port of the family that was free a moment ago and is closed now.
protocol::SocketAddress closed_udp_port(const protocol::IpAddress& loopback) {
  auto socket = create_udp_socket({loopback, 0}, UdpSocketEnvironment{.link_report = [] {}});
  EXPECT_TRUE(socket.ok());
  return socket.ok() ? *socket->local_address() : protocol::SocketAddress{loopback, 9};
}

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

// A port where nothing listens: the host answers the first flight with an ICMP port
// unreachable, which ends the handshake at once with the address in its sentence.
TEST_P(LoopbackConnection, AHandshakeToAClosedPortEndsOnTheRefusal) {
  const protocol::SocketAddress closed = closed_udp_port(GetParam().loopback);
  auto endpoint = loopback_endpoint(io, closed, pinned_config("localhost"));
  auto connected = run_bounded<Connected>(io, endpoint->strand(),
                                          [&] { return endpoint->connect(closed, "localhost"); });
  ASSERT_TRUE(connected);
  ASSERT_FALSE(connected->ok());
  EXPECT_EQ(connected->error().message(), protocol::to_string(closed) +
                                              " refused the connection: nothing listens on "
                                              "that port");
  const auto* refused = connected->error().find<PeerHostRefused>();
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->peer, closed);
}

// Once the peer has answered, a refusal report (which anyone on the path could forge) no
// longer ends the connection: the peer's port closes under it, and it stays open.
TEST(PeerEndings, ARefusalAfterTheHandshakeLeavesTheConnectionOpen) {
  log::Capture capture;
  PeerSession session(peer_options("localhost"));
  ASSERT_TRUE(session.connection);
  // Gone without a word, as a crashed host would be.
  session.peer->abandon_all();
  session.peer.reset();
  const std::string ignored =
      "quic: ignoring a report that the peer's host refused a datagram; the connection stays "
      "open";
  auto open = session.run<bool>([&]() -> asio::awaitable<bool> {
    auto stream = session.connection->open_bidi_stream();
    if (!stream.ok()) co_return false;
    const std::vector<uint8_t> bytes{0, 0, 0, 1, 7};
    (void)co_await stream->write_all(bytes);
    asio::steady_timer timer(session.endpoint->strand());
    while (capture.with_message(ignored).empty()) {
      timer.expires_after(std::chrono::milliseconds(10));
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return !session.connection->close_reason().has_value();
  });
  ASSERT_TRUE(open);
  EXPECT_TRUE(*open) << session.connection->close_reason()->full();
}

constexpr std::chrono::milliseconds kImpatientIdle{400};

SharedClientConfig impatient_config(std::chrono::milliseconds keep_alive = {}) {
  auto config = std::make_shared<ClientConfig>(*pinned_config("localhost"));
  TransportSettings transport = *config->transport;
  transport.idle_timeout = kImpatientIdle;
  transport.keep_alive = keep_alive;
  config->transport = std::make_shared<const TransportSettings>(transport);
  return config;
}

TEST(PeerEndings, SilentPeerTimesTheHandshakeOut) {
  QuicPeerOptions options = peer_options("localhost");
  options.silent = true;
  QuicPeer peer(options);
  asio::io_context io;
  auto endpoint = loopback_endpoint(io, peer.address(), impatient_config());
  auto connected = run_bounded<Connected>(
      io, endpoint->strand(), [&] { return endpoint->connect(peer.address(), "localhost"); });
  ASSERT_TRUE(connected);
  ASSERT_FALSE(connected->ok());
  EXPECT_EQ(connected->error().message(), "connection timed out");
}

TEST(PeerEndings, ClosedByPeerEndsWaitingReads) {
  PeerSession session(peer_options("localhost"));
  ASSERT_TRUE(session.connection);
  auto stream = session.on_strand([&] { return session.connection->open_bidi_stream(); });
  ASSERT_TRUE(stream.ok());
  const std::vector<uint8_t> first{0, 0, 0, 1, 7};
  // Opened on the wire, so that the peer has something to close under it.
  ASSERT_TRUE(session.run<Status>([&] { return stream->write_all(first); }).has_value());
  std::thread closer;
  auto read = session.run<Result<std::vector<uint8_t>>>(
      [&]() -> asio::awaitable<Result<std::vector<uint8_t>>> {
        // Runs once the read below waits for bytes that never come.
        asio::post(session.endpoint->strand(),
                   [&] { closer = std::thread([&] { session.peer->close_all(42, "bye"); }); });
        co_return co_await stream->read_exact(100);
      });
  ASSERT_TRUE(closer.joinable());
  closer.join();
  ASSERT_TRUE(read);
  ASSERT_FALSE(read->ok());
  EXPECT_EQ(read->error().message(), "connection closed by peer");
  EXPECT_EQ(session.connection->close_reason()->full(),
            "connection closed by peer: application error 42: \"bye\"");
  const auto* close = session.connection->close_reason()->find<PeerClose>();
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->application);
  EXPECT_EQ(close->code, 42u);
  EXPECT_FALSE(session.on_strand([&] { return session.connection->open_bidi_stream().ok(); }));
}

TEST(PeerEndings, AbandonedConnectionTimesOut) {
  PeerSession session(peer_options("localhost"), impatient_config());
  ASSERT_TRUE(session.connection);
  session.peer->abandon_all();
  auto read = session.run<Result<std::vector<uint8_t>>>(
      [&] { return session.connection->read_datagram(); });
  ASSERT_TRUE(read);
  ASSERT_FALSE(read->ok());
  EXPECT_EQ(read->error().message(), "connection timed out");
}

// A quiet but live peer: the keep-alive holds the connection past its idle timeout. The
// peer runs on real time, so only a real wait shows the connection outlasting it.
TEST(PeerEndings, KeepAliveOutlastsTheIdleTimeout) {
  PeerSession session(peer_options("localhost"), impatient_config(kImpatientIdle / 4));
  ASSERT_TRUE(session.connection);
  auto waited = session.run<bool>([&]() -> asio::awaitable<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, kImpatientIdle * 5 / 2);
    co_await timer.async_wait(asio::use_awaitable);
    co_return true;
  });
  ASSERT_TRUE(waited);
  const auto& reason = session.connection->close_reason();
  EXPECT_FALSE(reason.has_value()) << reason->full();
}

// Without the keep-alive the same quiet connection ends; the test waits for that end.
TEST(PeerEndings, WithoutKeepAliveTheIdleTimeoutEndsTheConnection) {
  PeerSession session(peer_options("localhost"), impatient_config());
  ASSERT_TRUE(session.connection);
  const auto started = std::chrono::steady_clock::now();
  auto read = session.run<Result<std::vector<uint8_t>>>(
      [&] { return session.connection->read_datagram(); });
  ASSERT_TRUE(read);
  EXPECT_GE(std::chrono::steady_clock::now() - started, kImpatientIdle / 2);
  ASSERT_TRUE(session.connection->close_reason().has_value());
  EXPECT_EQ(session.connection->close_reason()->message(), "connection timed out");
}

// Peer options whose connection reports how it ended, as the peer read it.
QuicPeerOptions hearing_peer(std::shared_ptr<std::promise<std::string>> heard) {
  QuicPeerOptions options = peer_options("localhost");
  options.on_connected = [heard](std::shared_ptr<Connection> connection) -> asio::awaitable<void> {
    auto read = co_await connection->read_datagram();
    heard->set_value(read.ok() ? "a datagram" : read.error().full());
  };
  return options;
}

// The last handle goes on the test thread while the runtime idles: the connection is closed
// on its strand as soon as the runtime runs again, not when the runtime goes.
TEST(ConnectionRelease, TheLastHandleDroppedOffTheStrandClosesOnIt) {
  auto heard = std::make_shared<std::promise<std::string>>();
  auto ended = heard->get_future();
  PeerSession session(hearing_peer(heard));
  ASSERT_TRUE(session.connection);
  const std::weak_ptr<Endpoint> endpoint = session.endpoint;
  session.endpoint.reset();
  session.connection.reset();
  // The connection holds the endpoint until it is deleted.
  EXPECT_FALSE(endpoint.expired());
  EXPECT_TRUE(::tavren::testing::run_until(session.io, [&] { return endpoint.expired(); }));
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_THAT(ended.get(), ::testing::HasSubstr("connection closed by peer: application error 0"));
}

// The context is destroyed with the delete still queued: the connection goes all the same
// (the sanitizers see a leak otherwise) and still tells the peer.
TEST(ConnectionRelease, ADeleteTheContextNeverRunsStillHappens) {
  auto heard = std::make_shared<std::promise<std::string>>();
  auto ended = heard->get_future();
  QuicPeer peer(hearing_peer(heard));
  std::weak_ptr<Endpoint> endpoint_left;
  {
    asio::io_context io;
    auto endpoint = loopback_endpoint(io, peer.address(), pinned_config("localhost"));
    auto connected = run_bounded<Connected>(
        io, endpoint->strand(), [&] { return endpoint->connect(peer.address(), "localhost"); });
    ASSERT_TRUE(connected && connected->ok());
    endpoint_left = endpoint;
    endpoint.reset();
    connected.reset();
    EXPECT_FALSE(endpoint_left.expired());
  }
  EXPECT_TRUE(endpoint_left.expired());
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_THAT(ended.get(), ::testing::HasSubstr("connection closed by peer: application error 0"));
}

Status failing_random(RandomUse, std::span<uint8_t>) {
  return Error("the random source failed: no entropy");
}

TEST(ConnectionStart, FailsWhenTheRandomSourceFails) {
  asio::io_context io;
  Connection::Options options;
  options.executor = io.get_executor();
  options.local = v4_any();
  options.remote = {protocol::IpAddress::v4(127, 0, 0, 1), 9};
  options.transport = std::make_shared<const TransportSettings>();
  options.transmit = [](const Transmit&) { ADD_FAILURE() << "nothing may be sent"; };
  options.random = failing_random;
  const auto made = Connection::client(options, *pinned_config("localhost"), "localhost");
  EXPECT_THAT(made, tavren::testing::HasError("the random source failed"));
}

INSTANTIATE_TEST_SUITE_P(Families, LoopbackConnection,
                         ::testing::Values(Family{"v4", protocol::IpAddress::v4(127, 0, 0, 1)},
                                           Family{"v6", *protocol::parse_ip_address("::1")}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavren::quic::testing
