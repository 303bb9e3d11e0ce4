/*
 * Pins down how an error from joining a relay is sorted into what the user sees. Each case feeds a
 * built error to classify_relay_join_error or relay_rejection_text, then checks both the type
 * still found in the result and the exact text. Some outcomes replace the original error, others
 * keep its type under an added context, so text and type are asserted separately.
 */
#include "session/session_errors.hpp"

#include <gtest/gtest.h>

#include "env/log.hpp"
#include "protocol/control/establishment_errors.hpp"
#include "relay/relay_errors.hpp"
#include "support/result_matchers.hpp"

namespace tavren::session {
namespace {

using tavren::testing::HasDetail;

// Turns an Error into a Status, the form in which HasDetail is applied to it below.
Status failed(Error error) {
  return error;
}

TEST(ClassifyRelayJoinError, SourceIpMismatchBecomesTheSessionFailure) {
  // The capture has to exist before the call, since the log entry is written during
  // classification.
  log::Capture capture;
  const Error classified = classify_relay_join_error(relay::relay_rejected("source ip mismatch"));
  EXPECT_TRUE(is_session_error(classified));
  // The relay's own type must be gone: the user gets the session failure text, and the original
  // reason survives in the log entry checked below.
  EXPECT_FALSE(classified.is<protocol::RelayRejected>());
  EXPECT_EQ(classified.full(), kSessionFailureText);
  EXPECT_EQ(classified.find<SessionFailure>()->kind, SessionFailureKind::RelayRefused);
  const auto logged = capture.with_message(
      "the relay refused this connection's address: the network changed after the session was "
      "granted");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::Error);
  EXPECT_EQ(logged[0].target, "vesk_session");
  EXPECT_EQ(logged[0].field("error"), "relay rejected: source ip mismatch");
}

TEST(ClassifyRelayJoinError, RelayKindsStayRecognisableUnderTheContext) {
  const Error rejected = classify_relay_join_error(relay::relay_rejected("bad token"));
  EXPECT_THAT(failed(rejected), HasDetail<protocol::RelayRejected>());
  EXPECT_FALSE(is_session_error(rejected));
  EXPECT_EQ(rejected.full(), "relay connect failed: relay rejected: bad token");
  EXPECT_EQ(relay_rejection_text(rejected),
            "the relay no longer has this session (bad token), so this ticket cannot be used "
            "again. Reconnect from the portal.");

  // A local address-family failure gets the same context but is no rejection, so it has no
  // rejection sentence. message() gives the outermost text alone, while full() joins the whole
  // chain with ": ".
  const Error family = classify_relay_join_error(
      relay::no_relay_address_in_family("relay.test:4433", protocol::AddressFamily::V6));
  EXPECT_THAT(failed(family), HasDetail<protocol::NoRelayAddressInFamily>());
  EXPECT_EQ(family.message(), "relay connect failed");
  EXPECT_FALSE(relay_rejection_text(family).has_value());
}

TEST(ClassifyRelayJoinError, OnlyTheFourGoneReasonsHaveTheSentence) {
  for (const char* reason :
       {"bad token", "no such session", "allocation expired", "role already joined"}) {
    // The added context shows that the rejection is found by type below the top of the chain.
    const auto text = relay_rejection_text(relay::relay_rejected(reason).context("wrapped"));
    ASSERT_TRUE(text.has_value()) << reason;
    EXPECT_NE(text->find(std::string("(") + reason + ")"), std::string::npos);
  }
  EXPECT_FALSE(relay_rejection_text(relay::relay_rejected("relay is full")).has_value());
  // Matching text is not enough: a plain Error saying "bad token" is not a RelayRejected.
  EXPECT_FALSE(relay_rejection_text(Error("bad token")).has_value());
}

TEST(ClassifyRelayJoinError, AnUnknownIssuerAnywhereIsTheUntrustedAuthority) {
  // The issuer failure is a bare string at the root here, with no typed detail to find.
  const Error deep = Error("UnknownIssuer").context("tls: the certificate check failed");
  const Error classified = classify_relay_join_error(deep);
  ASSERT_TRUE(classified.is<UntrustedAuthority>());
  const std::string expected =
      "relay connect failed: tls: the certificate check failed: UnknownIssuer. This computer does "
      "not trust the authority that signed that certificate. Add the deployment in Tavren "
      "(Settings, Deployments) or run `tavren --trust https://<portal>`, or `tavren --trust-file "
      "<ca.pem>` for a root you have as a file, then connect again.";
  EXPECT_EQ(classified.full(), expected);
  EXPECT_EQ(classified.find<UntrustedAuthority>()->text, expected);
}

TEST(ClassifyRelayJoinError, AnythingElseIsOneMessage) {
  const Error classified =
      classify_relay_join_error(Error("connection timed out").context("handshake"));
  EXPECT_EQ(classified.full(), "relay connect failed: handshake: connection timed out");
  // The two-level input is folded into a single message, so nothing remains to unwrap.
  EXPECT_EQ(classified.chain().size(), 1u);
  EXPECT_FALSE(is_session_error(classified));
}

}  // namespace
}  // namespace tavren::session
