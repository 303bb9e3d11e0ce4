/*
 * Opens media paths against fake relays and hosts on loopback and inspects the resulting MediaPath
 * or error. A test builds a grant, adjusts its handoff and calls open, which drives the coroutine
 * on the fixture's io_context; exchange can then send a Join over the path's stream to prove that
 * it carries messages. Name lookup is replaced by one that counts its calls and fails.
 * Certificates come from the test PKI, whose root SetUp puts in the environment before each test.
 */
#include "session/open_media_path.hpp"

#include <gtest/gtest.h>

#include "env/log.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/fake_relay.hpp"
#include "peers/session_pki.hpp"
#include "protocol/control/establishment_errors.hpp"
#include "protocol/frame.hpp"
#include "session/host_messages.hpp"
#include "session/session_errors.hpp"
#include "support/coroutine_runner.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"

namespace tavren::session {
namespace {

using protocol::NatMapping;
using tavren::testing::FakeMediaHost;
using tavren::testing::FakeMediaHostOptions;
using tavren::testing::FakeRelay;
using tavren::testing::FakeRelayOptions;
using tavren::testing::HasDetail;
using tavren::testing::HasError;
using tavren::testing::IsOk;

// Both p2p flags start on and no pin is set, so a test changes only what it is about. Passing
// nullopt makes a grant that names no media endpoint.
protocol::SessionGrant grant_for(std::optional<std::string> endpoint, bool via_relay) {
  protocol::NativeHandoff native;
  native.media_token = "media-token";
  native.relay_endpoint = std::move(endpoint);
  native.via_relay = via_relay;
  native.p2p = true;
  native.p2p_local = true;
  protocol::SessionGrant grant;
  grant.session = protocol::SessionId("session-7");
  grant.handoff.value = native;
  return grant;
}

// Returns a reference into the grant, so edits take effect in place. std::get throws for another
// handoff type, so this fits grants made by grant_for.
protocol::NativeHandoff& native_of(protocol::SessionGrant& grant) {
  return std::get<protocol::NativeHandoff>(grant.handoff.value);
}

// Entries are joined in list order, so comparing the string also fixes the order; an empty string
// means the path has no candidates.
std::string candidates_of(const MediaPath& path) {
  std::string out;
  for (const auto& c : path.direct.candidates) {
    if (!out.empty()) out += " ";
    out += c.kind == protocol::CandidateKind::Host ? "host:" : "srflx:";
    out += protocol::to_string(c.addr);
  }
  return out;
}

class OpenMediaPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Needed where a peer is verified against a root. A test that wants another root sets the
    // variable again before it calls open.
    env.set("TAVREN_TLS_ROOTS", tavren::testing::session_pki()["root"].cert_path.string());
  }

  // Folds two kinds of failure into one Result: the error of the opening itself, and "connect did
  // not finish" when the coroutine produced no outcome.
  Result<MediaPath> open(const protocol::SessionGrant& grant) {
    ConnectEnvironment environment;
    environment.lookup = [this](const std::string&, const std::string&)
        -> asio::awaitable<Result<std::vector<protocol::SocketAddress>>> {
      // The count lets a test show that no lookup was tried, and the error below keeps an
      // unexpected one away from the system's resolver.
      ++lookups;
      co_return Error("no lookups in these tests");
    };
    auto opened = tavren::testing::run_coroutine<Result<MediaPath>>(
        io, [&] { return open_media_path(grant, environment); });
    if (!opened) return Error("connect did not finish");
    return std::move(*opened);
  }

  // The opening exchange over the path's media stream: our Join, the host's answer.
  Result<protocol::MediaHostToClient> exchange(MediaPath& path) {
    // Runs on the strand that the endpoint kept from the opening, so the stream is used in the
    // connection's own order.
    auto answered = tavren::testing::run_coroutine<Result<protocol::MediaHostToClient>>(
        io, path.endpoint->strand(), [&]() -> asio::awaitable<Result<protocol::MediaHostToClient>> {
          protocol::Join join;
          // The session and token repeat the values in grant_for; the tests look for session-7 in
          // what the peers recorded.
          join.session = protocol::SessionId("session-7");
          join.media_token = "media-token";
          const protocol::ClientToMediaHost opening{join};
          TAVREN_CO_RETURN_IF_ERROR(co_await send_framed_message(path.media_stream, opening));
          co_return co_await read_host_message(path.media_stream, protocol::kMediaStreamFrameBound);
        });
    if (!answered) return Error("no answer");
    return std::move(*answered);
  }

  tavren::testing::ScopedEnv env;
  asio::io_context io;
  int lookups = 0;
};

TEST_F(OpenMediaPathTest, GrantsWithoutANativeEndpointAreRefusedBeforeAnyNetwork) {
  // No file exists at this path, so an attempt to load the roots would fail with another text. The
  // exact messages below therefore show that the grant was refused first.
  env.set("TAVREN_TLS_ROOTS", "/nonexistent/ca.pem");
  protocol::SessionGrant external;
  external.handoff.value = protocol::ExternalHandoff{};
  EXPECT_THAT(open(external),
              HasError("external-engine desktop; the native client can't present it"));
  // Both values of via_relay give the same error, because the endpoint is checked before the route
  // is chosen.
  EXPECT_THAT(open(grant_for(std::nullopt, true)), HasError("grant carries no media endpoint"));
  EXPECT_THAT(open(grant_for(std::nullopt, false)), HasError("grant carries no media endpoint"));
  EXPECT_EQ(lookups, 0);
}

TEST_F(OpenMediaPathTest, DirectGrantConnectsByPin) {
  // Has to exist before open runs, since the line it is searched for is logged during the opening.
  log::Capture capture;
  FakeMediaHost host;
  auto grant = grant_for(protocol::to_string(host.address()), false);
  native_of(grant).host_cert_sha256 = host.pin();
  auto path = open(grant);
  ASSERT_THAT(path, IsOk());
  EXPECT_EQ(path->connection->alpn(), "vesk-media/1");
  // On the direct route both members hold one connection, so this compares pointers and not just
  // settings.
  EXPECT_EQ(path->datagrams, path->connection);
  // The direct route leaves nat_check and the direct state untouched, so they keep their empty
  // defaults.
  EXPECT_FALSE(path->nat_check.has_value());
  EXPECT_TRUE(path->direct.candidates.empty());
  EXPECT_FALSE(path->direct.probes.has_value());

  auto answer = exchange(*path);
  ASSERT_THAT(answer, IsOk());
  EXPECT_TRUE(std::holds_alternative<protocol::MediaHostToClient::Accepted>(answer->message));
  // The host records on its own side, so the test waits for one message before it reads index 0.
  ASSERT_TRUE(host.record().wait_for(1));
  // The host answered on the stream, so its side of the handshake is done.
  EXPECT_EQ(host.peer().last_server_name(), "localhost");
  const auto received = host.record().messages();
  ASSERT_TRUE(std::holds_alternative<protocol::Join>(received[0].message));
  EXPECT_EQ(std::get<protocol::Join>(received[0].message).session.value, "session-7");

  const auto logged =
      capture.with_message("media: verifying the host by certificate pin, not by name");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].target, "vesk_session::connect");
  // Only the first 16 characters of the pin reach the log.
  EXPECT_EQ(logged[0].field("pin"), host.pin().substr(0, 16));
}

TEST_F(OpenMediaPathTest, AWrongPinFailsWithItsText) {
  log::Capture capture;
  FakeMediaHost host;
  auto grant = grant_for(protocol::to_string(host.address()), false);
  // A SHA-256 in hex has 64 characters, so these eight cannot match any certificate. They are also
  // below the 16-character log limit, which is why the log check below expects the whole value.
  native_of(grant).host_cert_sha256 = "0123abcd";
  EXPECT_THAT(open(grant),
              HasError("the peer's certificate does not match the pin this session was granted"));
  const auto logged =
      capture.with_message("media: verifying the host by certificate pin, not by name");
  // The line is logged before the connection is tried, so it is there even though the opening
  // failed.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].field("pin"), "0123abcd");
}

TEST_F(OpenMediaPathTest, DirectGrantWithoutAPinChecksTheNameAgainstTheRoots) {
  log::Capture capture;
  FakeMediaHost host;
  // With host_cert_sha256 unset, the endpoint verifies by name. This succeeds because the host's
  // certificate leads to the root from SetUp and is valid for localhost.
  auto path = open(grant_for(protocol::to_string(host.address()), false));
  ASSERT_THAT(path, IsOk());
  EXPECT_THAT(exchange(*path), IsOk());
  EXPECT_EQ(capture
                .with_message("media: no host pin in this grant, so the host is verified by name "
                              "against the deployment root")
                .size(),
            1u);

  // The grant has the same shape as before and only the certificate differs: its authority is not
  // the configured root, so the failure concerns the issuer.
  FakeMediaHostOptions foreign;
  foreign.certificate = "foreign-host";
  FakeMediaHost stranger(foreign);
  EXPECT_THAT(open(grant_for(protocol::to_string(stranger.address()), false)),
              HasError("UnknownIssuer"));
}

TEST_F(OpenMediaPathTest, ADirectEndpointMustBeALiteral) {
  // A host name does not parse as a socket address, so the route ends with the syntax error. The
  // zero count below shows that the name was not looked up either.
  EXPECT_THAT(open(grant_for("host.test:4433", false)), HasError("bad media endpoint: "));
  EXPECT_EQ(lookups, 0);
}

TEST_F(OpenMediaPathTest, RelayGrantJoinsAndTheHelloStreamCarriesTheSession) {
  FakeRelay relay;
  auto path = open(grant_for(protocol::to_string(relay.address()), true));
  ASSERT_THAT(path, IsOk());
  EXPECT_EQ(path->connection->alpn(), "vesk-relay/1");
  // This fake relay forwards datagrams unless told otherwise, so the datagram member shares the
  // relay connection.
  EXPECT_EQ(path->datagrams, path->connection);
  ASSERT_TRUE(path->nat_check.has_value());
  EXPECT_EQ(path->nat_check->mapping, NatMapping::EndpointIndependent);
  // On loopback the relay sees the host address itself: one Host candidate.
  const uint16_t port = path->endpoint->local_address()->port;
  // The port is not known beforehand, so the expected text is built from the endpoint's own local
  // address.
  EXPECT_EQ(candidates_of(*path), "host:127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(path->direct.probes.has_value());
  EXPECT_NE(path->direct.outcome, nullptr);
  // No pin in the grant: punching may run, but no handshake would follow it.
  EXPECT_FALSE(path->direct.trial.has_value());
  // The slot for a direct connection comes with the trial, so it is null here; the pinned grant in
  // the next test has both.
  EXPECT_EQ(path->direct.direct_connection, nullptr);

  auto answer = exchange(*path);
  ASSERT_THAT(answer, IsOk());
  EXPECT_TRUE(std::holds_alternative<protocol::MediaHostToClient::Accepted>(answer->message));
  // What the relay records here arrived on the hello stream after the hello, which shows that one
  // stream serves both the join and the media session.
  ASSERT_TRUE(relay.media().wait_for(1));
  EXPECT_TRUE(std::holds_alternative<protocol::Join>(relay.media().messages()[0].message));
  EXPECT_EQ(relay.hellos().at(0).session, "session-7");
}

TEST_F(OpenMediaPathTest, TheRelaysChoicesAndTheTenantsPolicyShapeThePath) {
  FakeRelayOptions options;
  // Each option changes one result: without datagrams path.datagrams stays null, and the reflexive
  // address now differs from the loopback one, so it is not dropped as a repeat.
  options.datagrams = false;
  options.reflexive = *protocol::parse_socket_address("198.51.100.7:61000");
  FakeRelay relay(options);
  auto grant = grant_for(protocol::to_string(relay.address()), true);
  // p2p stays on, so the reflexive address is still offered while the host address is held back.
  native_of(grant).p2p_local = false;
  auto path = open(grant);
  ASSERT_THAT(path, IsOk());
  EXPECT_EQ(path->datagrams, nullptr);
  EXPECT_EQ(candidates_of(*path), "srflx:198.51.100.7:61000");
  // The second port saw us elsewhere than the main port claims.
  EXPECT_EQ(path->nat_check->mapping, NatMapping::AddressChanges);

  // A pinned grant's trial shakes hands from the relay socket itself.
  native_of(grant).host_cert_sha256 = std::string(64, 'a');
  // The pin is not part of the relay join request, so a made-up value still opens the path; its
  // presence is what arms the trial.
  path = open(grant);
  ASSERT_THAT(path, IsOk());
  ASSERT_TRUE(path->direct.trial.has_value());
  EXPECT_EQ(path->direct.trial->endpoint, path->endpoint);
  EXPECT_NE(path->direct.direct_connection, nullptr);

  // Policy overrides what was gathered: the pin is still in the grant and the relay still reports
  // a reflexive address, yet candidates, probes and trial are gone while the relay path itself
  // opens.
  native_of(grant).p2p = false;
  path = open(grant);
  ASSERT_THAT(path, IsOk());
  EXPECT_TRUE(path->direct.candidates.empty());
  EXPECT_FALSE(path->direct.probes.has_value());
  EXPECT_FALSE(path->direct.trial.has_value());
}

TEST_F(OpenMediaPathTest, RelayRefusalsBecomeTheUsersSentences) {
  FakeRelayOptions gone;
  gone.answer = tavren::testing::RelayAnswer::Rejected;
  // One of the reasons listed as gone for good, so relay_rejection_text has a sentence for it.
  gone.reason = "allocation expired";
  FakeRelay expired(gone);
  auto rejected = open(grant_for(protocol::to_string(expired.address()), true));
  // The detail must survive the added context, because relay_rejection_text finds the reason
  // through it.
  ASSERT_THAT(rejected, HasDetail<protocol::RelayRejected>());
  EXPECT_EQ(rejected.error().message(), "relay connect failed");
  EXPECT_EQ(relay_rejection_text(rejected.error()),
            "the relay no longer has this session (allocation expired), so this ticket cannot be "
            "used again. Reconnect from the portal.");

  FakeRelayOptions moved;
  moved.answer = tavren::testing::RelayAnswer::Rejected;
  // This reason takes the other branch: it becomes a session failure, so the full text is the
  // fixed sentence with no "relay connect failed" before it.
  moved.reason = "source ip mismatch";
  FakeRelay mismatch(moved);
  auto refused = open(grant_for(protocol::to_string(mismatch.address()), true));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(is_session_error(refused.error()));
  EXPECT_EQ(refused.error().full(), kSessionFailureText);
}

TEST_F(OpenMediaPathTest, AForeignRelayRootGivesTheUntrustedAuthoritySentence) {
  FakeRelayOptions foreign;
  // Signed by an authority other than the configured root, so the join fails during the handshake
  // and no rejection from the relay is involved.
  foreign.certificate = "foreign-relay";
  FakeRelay stranger(foreign);
  auto refused = open(grant_for(protocol::to_string(stranger.address()), true));
  ASSERT_THAT(refused, HasDetail<UntrustedAuthority>());
  const std::string text = refused.error().full();
  // The middle of the text comes from the underlying error, so only the prefix, the issuer word
  // and the closing advice are compared.
  EXPECT_TRUE(text.starts_with("relay connect failed: ")) << text;
  EXPECT_NE(text.find("UnknownIssuer"), std::string::npos) << text;
  EXPECT_TRUE(
      text.ends_with("This computer does not trust the authority that signed that "
                     "certificate. Add the deployment in Tavren (Settings, Deployments) "
                     "or run `tavren --trust https://<portal>`, or `tavren --trust-file "
                     "<ca.pem>` for a root you have as a file, then connect again."))
      << text;
}

TEST_F(OpenMediaPathTest, AnIpv4MappedRelayLiteralJoinsAndClassifies) {
  FakeRelay relay;
  // The literal is written as IPv6 while the family asks for V4, so the join has to take the
  // mapped address as IPv4.
  auto grant = grant_for("[::ffff:127.0.0.1]:" + std::to_string(relay.address().port), true);
  native_of(grant).relay_family = protocol::AddressFamily::V4;
  auto path = open(grant);
  ASSERT_THAT(path, IsOk());
  ASSERT_TRUE(path->nat_check.has_value());
  // The verdict must match the one for a plain IPv4 literal, so the mapped spelling must not look
  // like a changed address.
  EXPECT_EQ(path->nat_check->mapping, NatMapping::EndpointIndependent);
  EXPECT_THAT(exchange(*path), IsOk());
}

}  // namespace
}  // namespace tavren::session
