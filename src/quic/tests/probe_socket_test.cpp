/*
 * Checks that one UDP socket can serve QUIC and STUN probes at once. A classifier decides which
 * datagrams leave the QUIC path; those go into a bounded channel that the test reads, while the
 * rest feed the endpoint. The fixture connects a client endpoint to a loopback peer, and the peer
 * then sends raw STUN messages from its own address to the client's port. The tests run over IPv4
 * and IPv6.
 */
#include "quic/probe_socket.hpp"

#include <gtest/gtest.h>

#include "quic/endpoints.hpp"
#include "quic/stream_frames.hpp"
#include "quic/stun_split.hpp"
#include "quic/tests/loopback_fixture.hpp"
#include "quic/udp_io.hpp"
#include "support/coroutine_runner.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/wait_until.hpp"

namespace tavren::quic::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// A STUN message with `body` bytes of attributes.
Bytes stun(uint8_t first = 0x00, size_t body = 8, uint8_t tag = 0) {
  // Sized first and filled in place (g++ 12 at -O3 warns falsely on growing a vector).
  Bytes message(20 + body, tag);
  // The length field counts the bytes after the 20-byte header, and the last four bytes are STUN's
  // fixed magic cookie. Only the low length byte is filled, so body must stay below 256.
  const uint8_t header[8] = {first, 0x01, 0x00, static_cast<uint8_t>(body), 0x21, 0x12, 0xa4, 0x42};
  std::copy(std::begin(header), std::end(header), message.begin());
  // Clears the transaction ID, which the constructor filled with tag; after this only the
  // attributes carry the tag.
  std::fill(message.begin() + 8, message.begin() + 20, uint8_t{0});
  return message;
}

TEST(StunSplit, OnlyWholeStunMessagesLeaveQuic) {
  Bytes long_length = stun();
  // The header now claims 9 bytes of attributes while 8 follow.
  long_length[3] = 9;
  Bytes no_cookie = stun();
  no_cookie[4] = 0x40;
  // The cases break one condition at a time: first byte at most 3, cookie present, length exact.
  // The greased header passes the first-byte test with 2 and has to be caught by the others.
  const struct {
    const char* name;
    Bytes datagram;
    bool stun;
  } cases[] = {
      {"binding request", stun(0x00), true},
      {"first byte 3", stun(0x03), true},
      {"first byte 4", stun(0x04), false},
      {"empty", {}, false},
      {"greased short header", Bytes(40, 0x02), false},
      {"no cookie", no_cookie, false},
      {"length does not match", long_length, false},
      {"header only", stun(0x01, 0), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_stun_datagram(c.datagram), c.stun) << c.name;
}

class ProbingEndpointTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Set before the endpoint is opened, so that the loopback root certificate is in place for the
    // handshake.
    env.set("TAVREN_TLS_ROOTS", loopback_pki()["root"].cert_path.string());
    QuicPeerOptions options = peer_options("localhost", "vesk-relay/1");
    options.bind = *protocol::parse_socket_address(GetParam());
    peer = std::make_unique<QuicPeer>(options);
    auto opened = open_probing_endpoint(io.get_executor(), "vesk-relay/1", peer->address());
    ASSERT_THAT(opened, ::tavren::testing::IsOk());
    probing.emplace(std::move(*opened));
    auto connected = run_bounded<Result<std::shared_ptr<Connection>>>(
        io, probing->endpoint->strand(),
        [&] { return probing->endpoint->connect(peer->address(), "localhost"); });
    ASSERT_TRUE(connected && connected->ok());
    connection = connected->value();
    client_address = *probing->endpoint->local_address();
    // Keeps the port of the endpoint's own address but takes the peer's loopback IP, which gives
    // an address the peer can send to.
    client_address.ip = peer->address().ip;
  }

  template <typename T>
  std::optional<T> run(std::function<asio::awaitable<T>()> body) {
    // Runs the body on the endpoint's strand, where the connection's work belongs, and gives up
    // with an empty optional if it does not finish in time.
    return run_bounded<T>(io, probing->endpoint->strand(), std::move(body));
  }

  // Members are destroyed in reverse order, so the connection and the endpoint go before the
  // io_context they run on.
  tavren::testing::ScopedEnv env;
  asio::io_context io;
  std::unique_ptr<QuicPeer> peer;
  std::optional<ProbingEndpoint> probing;
  std::shared_ptr<Connection> connection;
  protocol::SocketAddress client_address;
};

TEST_P(ProbingEndpointTest, StunReachesTheChannelWhileQuicCarriesOn) {
  ASSERT_TRUE(connection);
  EXPECT_EQ(probing->endpoint->local_address()->ip.is_v6(), peer->address().ip.is_v6());
  // Twelve attribute bytes of value 7 make the message recognisable. It must come out unchanged,
  // with the address of the QUIC peer as its source.
  peer->send_raw(client_address, stun(0x01, 12, 7));
  auto got = run<std::optional<ProbeDatagram>>([&] { return probing->probes.receive(); });
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->bytes, stun(0x01, 12, 7));
  EXPECT_EQ((*got)->from, peer->address());

  // A control frame sent and echoed after the probe shows that the QUIC connection still works on
  // the shared socket.
  auto echoed = run<Result<Bytes>>([&]() -> asio::awaitable<Result<Bytes>> {
    auto stream = connection->open_bidi_stream();
    if (!stream) co_return stream.error();
    if (auto status = co_await write_control_frame(*stream, "{}"); !status) {
      co_return status.error();
    }
    co_return co_await read_control_frame(*stream);
  });
  ASSERT_TRUE(echoed && echoed->ok());
  EXPECT_EQ(echoed->value(), (Bytes{'{', '}'}));
  EXPECT_EQ(probe_drop_counter(*probing->socket), 0u);
}

TEST_P(ProbingEndpointTest, UndrainedChannelHoldsSixtyFourAndCountsTheRest) {
  ASSERT_TRUE(connection);
  for (int i = 0; i < 66; ++i)
    peer->send_raw(client_address, stun(0x00, 8, static_cast<uint8_t>(i)));
  // Nothing reads the channel meanwhile. With 66 messages and room for 64, the count of two drops
  // is reached only once all have been handled.
  ASSERT_TRUE(
      ::tavren::testing::run_until(io, [&] { return probe_drop_counter(*probing->socket) >= 2; }));
  EXPECT_EQ(probing->probes.queued(), kProbeChannelCapacity);
  EXPECT_EQ(probe_drop_counter(*probing->socket), 2u);
  auto first = run<std::optional<ProbeDatagram>>([&] { return probing->probes.receive(); });
  ASSERT_TRUE(first && *first);
  // The tag of the first message is 0, so a full channel keeps the oldest probes and drops the
  // newcomers.
  EXPECT_EQ((*first)->bytes.back(), 0);
  // The connection is still alive.
  EXPECT_FALSE(connection->close_reason().has_value());
}

TEST_P(ProbingEndpointTest, RawDatagramsLeaveFromTheEndpointsSocket) {
  ASSERT_TRUE(connection);
  const bool v6 = peer->address().ip.is_v6();
  // The listener needs the endpoint's address family, or the datagram could not reach it.
  auto listener = create_udp_socket(*protocol::parse_socket_address(v6 ? "[::1]:0" : "127.0.0.1:0"),
                                    UdpSocketEnvironment{.link_report = [] {}});
  ASSERT_TRUE(listener.ok());
  const auto to = *listener->local_address();
  ASSERT_TRUE(send_raw_datagram(*probing->socket, to, stun()).ok());
  Bytes buffer(2048);
  Result<std::optional<Received>> received = std::optional<Received>();
  ASSERT_TRUE(tavren::testing::wait_until(
      [&] {
        received = try_receive(*listener, buffer);
        // An ok result without a value means nothing has arrived yet, so the wait goes on; an
        // error ends it early.
        return !received.ok() || received->has_value();
      },
      std::chrono::seconds(10)));
  ASSERT_TRUE(received.ok());
  const Received* got = &**received;
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got->length)),
            stun());
  // The matching source port shows that the datagram left through the endpoint's socket and not a
  // separate one.
  EXPECT_EQ(got->from.port, client_address.port);
}

INSTANTIATE_TEST_SUITE_P(Families, ProbingEndpointTest, ::testing::Values("127.0.0.1:0", "[::1]:0"),
                         [](const auto& info) {
                           // Named by index because the addresses contain characters that test
                           // names do not allow.
                           return std::string(info.index == 0 ? "v4" : "v6");
                         });

}  // namespace
}  // namespace tavren::quic::testing
