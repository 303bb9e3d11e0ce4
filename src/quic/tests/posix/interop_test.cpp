/*
 * Checks the client's handshake against ngtcp2's example server. Each InteropCase supplies a
 * client configuration and either an expected error text or null for success. SetUp() starts a new
 * server for each case; the test then connects on the endpoint's strand and follows the branch
 * that the error field selects.
 */
#include <gtest/gtest.h>

#include "peers/ngtcp2_example_server.hpp"
#include "quic/tests/loopback_fixture.hpp"
#include "quic/verifiers.hpp"
#include "support/result_matchers.hpp"

namespace tavren::quic::testing {
namespace {

using tavren::testing::Ngtcp2ExampleServer;
using Connected = Result<std::shared_ptr<Connection>>;

// Starts from the pinned configuration and replaces only the verifier. Now the chain has to lead
// to the loopback root, so the intermediate matters, whereas pinning looks at the leaf alone.
SharedClientConfig chain_checked_config(const std::string& alpn) {
  auto config = std::make_shared<ClientConfig>(*pinned_config("localhost", alpn));
  const std::vector<trust::Der> roots{loopback_pki()["root"].der};
  config->verifier = standard_verifier(trust::trust_anchors_from(roots).roots);
  return config;
}

struct InteropCase {
  const char* name;
  // A function rather than a finished configuration: kCases is initialised before main, and the
  // PKI should be built only when a case runs.
  std::function<SharedClientConfig()> config;
  const char* error;  // a text our failure contains; null for success
};

// GoogleTest finds this through argument-dependent lookup and prints the case's name instead of
// its raw bytes.
void PrintTo(const InteropCase& c, std::ostream* os) {
  *os << c.name;
}

// A server we did not write: ngtcp2's example HTTP/3 server, presenting the loopback
// PKI's leaf with its intermediate.
class Interop : public ::testing::TestWithParam<InteropCase> {
 protected:
  void SetUp() override {
    auto& pki = loopback_pki();
    // Leaf first, then its issuer, the order in which TLS sends a chain.
    const auto chain = files_.write("chain.pem", pki["localhost"].pem + pki["intermediate"].pem);
    tavren::testing::Ngtcp2ExampleServerOptions options;
    options.key_path = pki["localhost"].key_path;
    options.certificate_path = chain;
    auto started = Ngtcp2ExampleServer::start(options);
    ASSERT_THAT(started, ::tavren::testing::IsOk());
    server_ = std::move(*started);
  }

  // Declared before server_ because members are destroyed in reverse order: the server goes first,
  // then the directory with its certificate chain.
  tavren::testing::TempDir files_;
  std::unique_ptr<Ngtcp2ExampleServer> server_;
  asio::io_context io_;
};

TEST_P(Interop, HandshakeWithNgtcp2ExampleServer) {
  const auto& c = GetParam();
  auto endpoint = loopback_endpoint(io_, server_->address(), c.config());
  auto connected = run_bounded<Connected>(
      io_, endpoint->strand(), [&] { return endpoint->connect(server_->address(), "localhost"); });
  ASSERT_TRUE(connected);
  if (c.error != nullptr) {
    ASSERT_FALSE(connected->ok()) << "connected with " << connected->value()->alpn();
    EXPECT_NE(connected->error().full().find(c.error), std::string::npos)
        << connected->error().full();
  } else {
    ASSERT_TRUE(connected->ok()) << connected->error().full() << "\nserver: " << server_->log();
    auto connection = connected->value();
    EXPECT_TRUE(connection->handshake_done());
    EXPECT_EQ(connection->alpn(), "h3");
    // The connection lives on the strand, so close() is called there. run_bounded returns once
    // that is done, and the close reason can be checked straight after.
    run_bounded<bool>(io_, endpoint->strand(), [&]() -> asio::awaitable<bool> {
      connection->close(0, "done");
      co_return true;
    });
    EXPECT_TRUE(connection->close_reason().has_value());
  }
  // Whatever we sent, the server outlives it.
  EXPECT_TRUE(server_->process().running()) << server_->log();
}

// In the last case the server speaks h3 but is offered vesk-media/1; TLS alert 120 is
// no_application_protocol.
const InteropCase kCases[] = {
    {"PinnedCertificate", [] { return pinned_config("localhost", "h3"); }, nullptr},
    {"ChainCheckedAgainstOurRoot", [] { return chain_checked_config("h3"); }, nullptr},
    {"ServerRefusesAnotherProtocol", [] { return pinned_config("localhost", "vesk-media/1"); },
     "connection closed by peer during the handshake: TLS alert 120"},
};

// The name field becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Interop, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavren::quic::testing
