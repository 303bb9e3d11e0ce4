/*
 * Runs real QUIC handshakes over loopback and checks how the client's certificate verifiers judge
 * what the peer presents. A table pairs the peer's leaf certificate with a client configuration, a
 * server name and the expected failure text, and one parameterized body runs each row over IPv4
 * and IPv6. The peer starts first, since its address is known only once it is bound; the client
 * endpoint then connects within a time bound. The remaining tests look at how endpoints and
 * transport settings are put together.
 */
#include <gtest/gtest.h>
#include <ostream>

#include "quic/client_configs.hpp"
#include "quic/endpoints.hpp"
#include "quic/tests/loopback_fixture.hpp"
#include "quic/verifiers.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "trust/pin.hpp"

namespace tavren::quic::testing {
namespace {

using Connected = Result<std::shared_ptr<Connection>>;

// Everything but the idle timeout keeps its default; a connection that falls silent is given up
// after two seconds.
std::shared_ptr<const TransportSettings> quick_transport() {
  TransportSettings transport;
  transport.idle_timeout = std::chrono::milliseconds(2000);
  return std::make_shared<const TransportSettings>(transport);
}

// The default protocol is the one HandshakeOutcome expects after a success, so a case passes
// another only to provoke a mismatch.
SharedClientConfig config_with(CertificateVerifier verifier,
                               const std::string& alpn = "vesk-media/1") {
  auto config = std::make_shared<ClientConfig>();
  config->alpn = alpn;
  config->verifier = std::move(verifier);
  config->transport = quick_transport();
  return config;
}

// Makes the one named certificate the whole root set, so a leaf from a different issuer has
// nothing to chain to.
trust::RootSet roots_of(const std::string& name) {
  const std::vector<trust::Der> roots{loopback_pki()[name].der};
  return trust::trust_anchors_from(roots).roots;
}

// The configuration is a function, not a value: kCases is initialized before main, while the
// certificates are to be read when a test runs.
struct VerifierCase {
  const char* name;
  std::string leaf;  // what the peer presents
  std::function<SharedClientConfig()> config;
  std::string server_name;
  const char* error;  // a text the failure contains; null for success
};

// Test names carry the case; the parameter printout need not repeat it in bytes.
void PrintTo(const VerifierCase& value, std::ostream* out) {
  *out << value.name;
}

class Verifiers : public ::testing::TestWithParam<std::tuple<VerifierCase, bool>> {};

// There are two results to unwrap: the outer one is empty when the attempt did not finish in time,
// the inner one says whether the connection succeeded.
TEST_P(Verifiers, HandshakeOutcome) {
  const auto& [check, v6] = GetParam();
  QuicPeerOptions options = peer_options(check.leaf);
  if (v6) options.bind = *protocol::parse_socket_address("[::1]:0");
  QuicPeer peer(options);
  asio::io_context io;
  auto endpoint = loopback_endpoint(io, peer.address(), check.config());
  auto connected = run_bounded<Connected>(
      io, endpoint->strand(), [&] { return endpoint->connect(peer.address(), check.server_name); });
  ASSERT_TRUE(connected);
  if (check.error == nullptr) {
    ASSERT_TRUE(connected->ok()) << connected->error().full();
    EXPECT_EQ(connected->value()->alpn(), "vesk-media/1");
  } else {
    ASSERT_FALSE(connected->ok());
    // A substring is enough, so a case can stop before text that varies, as the pin case does
    // before the digest.
    EXPECT_NE(connected->error().full().find(check.error), std::string::npos)
        << connected->error().full();
  }
}

// The rows mostly change one input of an accepted case: StandardForeignRoot changes the leaf,
// StandardWrongName the server name.
const VerifierCase kCases[] = {
    {"StandardAccepted", "localhost",
     [] { return config_with(standard_verifier(roots_of("root"))); }, "localhost", nullptr},
    {"StandardForeignRoot", "foreign",
     [] { return config_with(standard_verifier(roots_of("root"))); }, "localhost", "UnknownIssuer"},
    {"StandardWrongName", "localhost",
     [] { return config_with(standard_verifier(roots_of("root"))); }, "other.test",
     "CertNotValidForName"},
    {"PinAccepted", "localhost",
     [] {
       // Upper case with colons still names the same digest.
       std::string pin = trust::certificate_sha256_hex(loopback_pki()["localhost"].der);
       // Takes two hex digits, one byte, per step: "ab12" becomes "AB:12". A SHA-256 digest gives
       // 32 pairs joined by 31 colons.
       std::string written;
       for (size_t i = 0; i < pin.size(); i += 2) {
         if (i > 0) written += ':';
         written += static_cast<char>(std::toupper(pin[i]));
         written += static_cast<char>(std::toupper(pin[i + 1]));
       }
       return config_with(pinned_verifier(written));
     },
     "localhost", nullptr},
    {"PinOfAnotherCertificate", "foreign",
     [] {
       // The pin belongs to "localhost" while the peer presents "foreign", so the digests differ
       // although the server name is unchanged.
       return config_with(
           pinned_verifier(trust::certificate_sha256_hex(loopback_pki()["localhost"].der)));
     },
     "localhost",
     "the peer's certificate does not match the pin this session was granted (presented sha256 "},
    {"RelayAccepted", "relay",
     [] {
       const std::vector<trust::Der> roots{loopback_pki()["root"].der};
       return config_with(*relay_verifier(roots));
     },
     "relay.test", nullptr},
    {"RelayWithoutThePurpose", "localhost",
     [] {
       // Only the leaf differs from the case above, and the expected text ties the refusal to the
       // purpose.
       const std::vector<trust::Der> roots{loopback_pki()["root"].der};
       return config_with(*relay_verifier(roots));
     },
     "relay.test", "not valid for the relay purpose"},
    {"AlpnMismatch", "localhost",
     [] { return config_with(standard_verifier(roots_of("root")), "vesk-relay/1"); }, "localhost",
     "connection closed by peer during the handshake: TLS alert 120"},
};

// Eight cases crossed with both address families give sixteen tests.
INSTANTIATE_TEST_SUITE_P(Cases, Verifiers,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                           // The suffix keeps names unique, as gtest demands: StandardAccepted_v4
                           // and StandardAccepted_v6.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_v6" : "_v4");
                         });

TEST(Endpoints, BindAddressFollowsTheDestinationsFamily) {
  const struct {
    const char* toward;
    const char* bind;
  } cases[] = {{"192.0.2.1:3478", "0.0.0.0:0"},
               {"[2001:db8::1]:3478", "[::]:0"},
               {"[::ffff:192.0.2.1]:3478", "0.0.0.0:0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(protocol::to_string(bind_address_toward(*protocol::parse_socket_address(c.toward))),
              c.bind)
        << c.toward;
  }
}

TEST(Endpoints, VerifiedEndpointReachesAnIpv6PeerWithTheDeploymentRoots) {
  tavren::testing::ScopedEnv env;
  // Must be set before the endpoint is opened: the call below is given no roots, so they have to
  // come from the environment.
  env.set("TAVREN_TLS_ROOTS", loopback_pki()["root"].cert_path.string());
  QuicPeerOptions options = peer_options("localhost", "vesk-control/1");
  options.bind = *protocol::parse_socket_address("[::1]:0");
  QuicPeer peer(options);
  asio::io_context io;
  auto endpoint = open_verified_endpoint(io.get_executor(), "vesk-control/1", peer.address());
  ASSERT_THAT(endpoint, ::tavren::testing::IsOk());
  auto connected = run_bounded<Connected>(io, endpoint->get()->strand(), [&] {
    return endpoint->get()->connect(peer.address(), "localhost");
  });
  ASSERT_TRUE(connected);
  ASSERT_TRUE(connected->ok()) << connected->error().full();
  EXPECT_EQ(connected->value()->alpn(), "vesk-control/1");
}

// An empty root list is refused while the configuration is built, before there is a connection to
// fail.
TEST(Endpoints, RelayConfigurationNeedsRoots) {
  auto refused = relay_verifier_config("vesk-relay/1", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "no trust roots to verify a relay against");
}

// The keep-alive is the interval passed in; the datagram buffer must stay equal to that of the
// ordinary settings.
TEST(Endpoints, DirectTransportKeepsAliveEverySecond) {
  const auto settings = direct_transport_settings(std::chrono::milliseconds(1000));
  EXPECT_EQ(settings->keep_alive, std::chrono::milliseconds(1000));
  EXPECT_EQ(settings->datagram_send_buffer, transport_settings().datagram_send_buffer);
}

}  // namespace
}  // namespace tavren::quic::testing
