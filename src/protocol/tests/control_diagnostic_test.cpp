/*
 * Compares the diagnostic text of broker replies, session handoffs and establishment errors with
 * exact strings. Each test builds a value, passes it to diagnostic_text, or to diag::quoted for
 * plain text, and checks the whole output or a telling part of it. Field order, the None and Some
 * forms and the masking of credentials are thus fixed, and a changed field in these types shows up
 * here.
 */
#include "protocol/control_diagnostic.hpp"

#include <gtest/gtest.h>

#include <string>

#include "protocol/broker_messages.hpp"
#include "protocol/codec_json.hpp"
#include "protocol/establishment_errors.hpp"
#include "protocol/identifiers_json.hpp"

namespace tavren::protocol {
namespace {

TEST(ControlDiagnostic, QuotesTextsWithEscapes) {
  struct Case {
    std::string_view text;
    const char* printed;
  } cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\"\n", R"("say \"hi\"\n")"},
      {"a\\b\tc\rd", R"("a\\b\tc\rd")"},
      {std::string_view("\0\x01\x1f\x7f", 4), R"("\0\u{1}\u{1f}\u{7f}")"},
      {"\xC2\x85 \xC3\xA9", "\"\\u{85} \xC3\xA9\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(diag::quoted(c.text), c.printed);
}

TEST(ControlDiagnostic, PrintsBrokerReplies) {
  EXPECT_EQ(
      diagnostic_text(BrokerToClient{BrokerToClient::Authenticated{ClientId("c"), TenantId("t")}}),
      R"(Authenticated { client: ClientId("c"), tenant: TenantId("t") })");
  // The empty braces are the codec list, which prints as [].
  const DesktopInfo desktop{DesktopId("d"), "Office", HostId("h"),       "Linux",
                            true,           {},       EngineKind::Native};
  EXPECT_EQ(
      diagnostic_text(BrokerToClient{BrokerToClient::Desktops{{desktop}}}),
      R"(Desktops([DesktopInfo { id: DesktopId("d"), name: "Office", host: HostId("h"), os: "Linux", )"
      R"(online: true, codecs: [], engine: Native }]))");
  EXPECT_EQ(diagnostic_text(CodecSupport{VideoCodec::Vp8, CodecTier::Software}),
            "CodecSupport { codec: Vp8, tier: Software }");
}

// Media and engine tokens print as <redacted>, without quotes, so a masked field cannot be
// mistaken for a token with that text.
TEST(ControlDiagnostic, NeverShowsCredentials) {
  const SessionGrant grant{SessionId("s"), HostId("h"), DesktopId("d"), 42,
                           Handoff{NativeHandoff{"media-secret", "192.0.2.1:443", false,
                                                 std::nullopt, true, false, std::nullopt}}};
  const auto granted = diagnostic_text(BrokerToClient{BrokerToClient::SessionGranted{grant}});
  EXPECT_EQ(granted,
            R"(SessionGranted(SessionGrant { session: SessionId("s"), host: HostId("h"), )"
            R"(desktop: DesktopId("d"), expires_at_unix_ms: 42, handoff: Native { media_token: )"
            R"(<redacted>, relay_endpoint: Some("192.0.2.1:443"), via_relay: false, )"
            R"(host_cert_sha256: None, p2p: true, p2p_local: false, relay_family: None } }))");
  // EXPECT_EQ does not stop the test, so this still guards the secret if the expected text above
  // is edited later.
  EXPECT_EQ(granted.find("media-secret"), std::string::npos);

  const Handoff external{ExternalHandoff{
      EngineDescriptor{EngineKind::Dcv, "e:1", "ref", "engine-secret", EngineLaunch::UriScheme}}};
  EXPECT_EQ(diagnostic_text(external),
            R"(External { descriptor: EngineDescriptor { engine: Dcv, endpoint: "e:1", )"
            R"(session_ref: "ref", auth_token: <redacted>, launch: UriScheme } })");
}

TEST(ControlDiagnostic, PrintsFamiliesCapitalised) {
  // The two fields checked here were None in the grant above; this covers their Some forms.
  Handoff handoff{NativeHandoff{"t", std::nullopt, true, "ab", false, true, AddressFamily::V6}};
  EXPECT_NE(diagnostic_text(handoff).find(R"(host_cert_sha256: Some("ab"))"), std::string::npos);
  EXPECT_NE(diagnostic_text(handoff).find("relay_family: Some(V6)"), std::string::npos);
  EXPECT_EQ(diagnostic_text(NoRelayAddressInFamily{"relay.example:443", AddressFamily::V4}),
            R"(NoRelayAddressInFamily { endpoint: "relay.example:443", family: V4 })");
}

TEST(ControlDiagnostic, PrintsEstablishmentErrors) {
  EXPECT_EQ(diagnostic_text(
                BrokerRefused{BrokerErrorCode::AuthFailed, "no", BrokerExchange::Authenticate}),
            R"(BrokerRefused { code: AuthFailed, message: "no", during: Authenticate })");
  // An empty message still prints as a pair of quotes, so the field never disappears from the
  // text.
  EXPECT_EQ(
      diagnostic_text(BrokerRefused{BrokerErrorCode::DesktopOffline, "", BrokerExchange::Session}),
      R"(BrokerRefused { code: DesktopOffline, message: "", during: Session })");
  EXPECT_EQ(diagnostic_text(RelayRejected{"role already joined"}),
            R"(RelayRejected { reason: "role already joined" })");
}

}  // namespace
}  // namespace tavren::protocol
