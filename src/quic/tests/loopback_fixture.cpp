/*
 * Gives the QUIC tests a throw-away PKI, peer options and client configurations that fit it, and a
 * connected client and peer. peer_options() and pinned_config() both draw on loopback_pki(), so
 * naming the same leaf in both makes the client accept the peer. PeerSession ties them together:
 * it starts the peer, opens an endpoint toward the peer's address and then connects on the
 * endpoint's strand.
 */
#include "quic/tests/loopback_fixture.hpp"

#include "protocol/frame.hpp"
#include "quic/stream_frames.hpp"
#include "trust/pin.hpp"
#include "trust/purposes.hpp"

namespace tavren::quic::testing {

TestPki& loopback_pki() {
  static TestPki pki;
  // The initialiser of a function-local static runs once, even with several threads calling, so
  // the certificates are defined a single time per process.
  static const bool defined = [] {
    TestPki* made = &pki;
    const auto request = [](std::string name, std::string issuer, bool ca) {
      tavren::testing::CertRequest r;
      r.name = std::move(name);
      r.issuer = std::move(issuer);
      r.ca = ca;
      return r;
    };
    // Each issuer is defined before the certificates that name it.
    made->define(request("root", "", true));
    made->define(request("intermediate", "root", true));
    auto leaf = request("localhost", "intermediate", false);
    leaf.purposes = {std::string(trust::kServerAuthPurpose)};
    leaf.dns_names = {"localhost", "relay.test"};
    leaf.ip_addresses = {"127.0.0.1", "::1"};
    made->define(leaf);
    // Being a copy, relay keeps the issuer, names and addresses of localhost and differs in name
    // and in its added purpose.
    auto relay = leaf;
    relay.name = "relay";
    relay.purposes = {std::string(trust::kServerAuthPurpose), std::string(trust::kRelayPurpose)};
    made->define(relay);
    made->define(request("foreign-root", "", true));
    // Has the same names and addresses as localhost but another root, so only the issuer can make
    // a chain check refuse it.
    auto foreign = leaf;
    foreign.name = "foreign";
    foreign.issuer = "foreign-root";
    made->define(foreign);
    return true;
  }();
  (void)defined;
  return pki;
}

QuicPeerOptions peer_options(const std::string& leaf, const std::string& alpn) {
  auto& pki = loopback_pki();
  const auto& cert = pki[leaf];
  QuicPeerOptions options;
  options.alpn = alpn;
  options.certificate_pem = cert.pem;
  // These two leaves are issued by the intermediate, which must be sent along to complete the
  // chain; a new leaf under it has to be added here. foreign comes straight from its root.
  if (leaf == "localhost" || leaf == "relay") options.certificate_pem += pki["intermediate"].pem;
  options.key_path = cert.key_path;
  return options;
}

SharedEndpoint loopback_endpoint(asio::io_context& io, const protocol::SocketAddress& toward,
                                 SharedClientConfig config) {
  protocol::SocketAddress bind = v4_any();
  // The socket must be of the destination's address family; port 0 lets the system choose a free
  // one.
  if (toward.ip.is_v6()) bind = *protocol::parse_socket_address("[::]:0");
  auto socket = create_udp_socket(bind, UdpSocketEnvironment{.link_report = [] {}});
  EXPECT_TRUE(socket.ok());
  return Endpoint::open(io.get_executor(), std::move(*socket), std::move(config));
}

SharedClientConfig pinned_config(const std::string& leaf, const std::string& alpn) {
  const std::string pin = trust::certificate_sha256_hex(loopback_pki()[leaf].der);
  auto config = std::make_shared<ClientConfig>();
  config->alpn = alpn;
  // The chain and the server name are ignored: the SHA-256 of the end-entity certificate decides
  // alone. The pin is captured by value because the verifier outlives this call.
  config->verifier = [pin](trust::ByteView ee, std::span<const trust::Der>, std::string_view) {
    return trust::check_pinned_certificate(ee, pin);
  };
  TransportSettings transport;
  transport.datagram_receive_buffer = 1 << 20;
  transport.idle_timeout = std::chrono::milliseconds(5000);
  config->transport = std::make_shared<const TransportSettings>(transport);
  return config;
}

asio::awaitable<Result<std::vector<uint8_t>>> echo_binary_frame(Connection& connection,
                                                                std::span<const uint8_t> message) {
  auto stream = connection.open_bidi_stream();
  if (!stream) co_return stream.error();
  if (auto status = co_await write_binary_frame(*stream, message); !status) {
    co_return status.error();
  }
  co_return co_await read_media_frame(*stream, protocol::kMediaStreamFrameBound);
}

protocol::SocketAddress v4_any() {
  return *protocol::parse_socket_address("0.0.0.0:0");
}

}  // namespace tavren::quic::testing

namespace tavren::quic::testing {

PeerSession::PeerSession(QuicPeerOptions options, SharedClientConfig config) {
  peer = std::make_unique<QuicPeer>(std::move(options));
  endpoint = loopback_endpoint(io, peer->address(), config ? config : pinned_config("localhost"));
  auto connected = run<Result<std::shared_ptr<Connection>>>(
      [this] { return endpoint->connect(peer->address(), "localhost"); });
  if (!connected || !connected->ok()) {
    // A constructor cannot use GoogleTest's fatal assertions, so the failure is recorded and
    // connection stays null. Tests have to check it before use.
    ADD_FAILURE() << (connected ? connected->error().full() : "no connection");
    return;
  }
  connection = connected->value();
}

}  // namespace tavren::quic::testing
