/*
 * Builds a client and a server in one process and joins them over loopback with a certificate both
 * sides share. The order in connect() matters: socket buffer settings go into the environment
 * before either socket is opened, the server's thread is started under its own pin, and only then
 * is the calling thread pinned for the client. The endpoint comes next, because run() needs its
 * strand to drive the handshake. A failure on the way returns an error and destroys the partly
 * built session.
 */
#include "kit_session.hpp"

#include "trust/pin.hpp"
#include "trust/purposes.hpp"

namespace tavren::bench {

const testing::TestCert& bench_certificate() {
  // Static as well, because `made` is only a reference to what issue() returned. The lambda runs
  // on the first call, so the server's options and the client's pin always see the same
  // certificate.
  static testing::TestPki pki;
  static const testing::TestCert& made = []() -> const testing::TestCert& {
    testing::CertRequest request;
    request.name = "localhost";
    request.purposes = {std::string(trust::kServerAuthPurpose)};
    request.dns_names = {"localhost"};
    request.ip_addresses = {"127.0.0.1"};
    return pki.issue(request);
  }();
  return made;
}

testing::QuicPeerOptions bench_peer_options(const std::string& alpn) {
  testing::QuicPeerOptions options;
  options.alpn = alpn;
  options.certificate_pem = bench_certificate().pem;
  options.key_path = bench_certificate().key_path;
  options.echo_datagrams = false;
  return options;
}

quic::SharedClientConfig bench_client_config(const std::string& alpn) {
  const std::string pin = trust::certificate_sha256_hex(bench_certificate().der);
  auto config = std::make_shared<quic::ClientConfig>();
  config->alpn = alpn;
  // The pin is captured by value because the verifier outlives this call. The chain and the host
  // name are ignored: the end certificate alone decides.
  config->verifier = [pin](trust::ByteView ee, std::span<const trust::Der>, std::string_view) {
    return trust::check_pinned_certificate(ee, pin);
  };
  quic::TransportSettings transport = matched_client_transport();
  transport.datagram_receive_buffer = 4 << 20;
  transport.idle_timeout = std::chrono::milliseconds(10'000);
  config->transport = std::make_shared<const quic::TransportSettings>(transport);
  return config;
}

Result<std::unique_ptr<KitSession>> KitSession::connect(testing::QuicPeerOptions options,
                                                        SessionSetup setup) {
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<KitSession> session(new KitSession);
  // Set while no other thread runs, put back once the server's thread has gone.
  if (setup.kernel_default_buffers) session->socket_buffers_.emplace();
  session->cores_ = bench_cores();
  {
    // The server's thread starts under this pin and keeps it.
    const PinnedThread server_pin(server_core(session->cores_));
    session->peer_ = std::make_unique<testing::QuicPeer>(std::move(options));
  }
  session->client_pin_.emplace(client_core(session->cores_));
  const auto to = session->peer_->address();
  auto socket = quic::create_udp_socket(
      *protocol::parse_socket_address("127.0.0.1:0"),
      quic::UdpSocketEnvironment{.link_report = [] {},
                                 .receive_coalescing = setup.receive_coalescing});
  if (!socket) return std::move(socket).error().context("opening the client's socket");
  session->endpoint_ =
      quic::Endpoint::open(session->io_.get_executor(), std::move(*socket), bench_client_config());
  auto* endpoint = session->endpoint_.get();
  // run() blocks until the coroutine ends, so the raw endpoint pointer stays valid throughout.
  auto connected = session->run<Result<std::shared_ptr<quic::Connection>>>(
      [endpoint, to] { return endpoint->connect(to, "localhost"); });
  if (!connected.ok()) return std::move(connected).error().context("connecting to the kit");
  session->connection_ = std::move(*connected);
  return session;
}

KitSession::~KitSession() {
  // Null when connect() failed before the handshake finished.
  if (connection_) connection_->close(0, "");
  // The server's thread stops before the client's loop goes.
  peer_.reset();
}

}  // namespace tavren::bench
