/*
 * Checks which errors get a sentence that ends the session and which give nothing, so that the
 * driver goes on retrying. Errors are built as chains with context on top, because the explanation
 * depends on the kinds found inside the chain. `classify_untrusted_authority` works the other way
 * round: it reads the text of a chain and produces a new error, with a kind of its own only when
 * the text matches.
 */
#include <gtest/gtest.h>

#include "brokerd/broker_refused.hpp"
#include "client/session/session_explanations.hpp"
#include "relay/relay_errors.hpp"
#include "session/session_errors.hpp"
#include "support/result_matchers.hpp"

namespace tavren::client {
namespace {

using protocol::BrokerErrorCode;
using protocol::BrokerPhase;

// Puts the refusal under a layer of context, as a caller would, so a lookup of the outermost error
// alone would miss it.
Error refusal(BrokerErrorCode code, std::string message = "M") {
  return brokerd::broker_refused(protocol::ErrorResponse{code, std::move(message)},
                                 BrokerPhase::Session)
      .context("session request failed");
}

// Starts with a full stop because it is appended directly to the cause's text.
constexpr std::string_view kAdviceTail =
    ". This computer does not trust the authority that signed that certificate. Add the "
    "deployment in Tavren (Settings, Deployments) or run `tavren --trust https://<portal>`, or "
    "`tavren --trust-file <ca.pem>` for a root you have as a file, then connect again.";

TEST(ExplainSessionError, BrokerRefusalsByCode) {
  const std::string tail = " (M). Retrying cannot change that.";
  // The codes without a sentence are those where a later attempt may succeed, such as a desktop
  // that is offline now.
  const std::vector<std::pair<BrokerErrorCode, std::optional<std::string>>> cases{
      {BrokerErrorCode::VersionMismatch,
       "the broker speaks a different protocol version; update Tavren" + tail},
      {BrokerErrorCode::AuthFailed, "the broker refused this credential" + tail},
      {BrokerErrorCode::NotAuthenticated, "the broker refused this credential" + tail},
      {BrokerErrorCode::NotAuthorized, "this account is not allowed to use that desktop" + tail},
      {BrokerErrorCode::UnknownDesktop,
       "the broker has no desktop by that name in this tenant" + tail},
      {BrokerErrorCode::CodecUnavailable,
       "this computer and the host have no video codec in common" + tail},
      {BrokerErrorCode::DesktopOffline, std::nullopt},
      {BrokerErrorCode::HostAtCapacity, std::nullopt},
      {BrokerErrorCode::EngineUnavailable, std::nullopt},
      {BrokerErrorCode::NoMediaPath, std::nullopt},
      {BrokerErrorCode::Internal, std::nullopt},
  };
  for (const auto& [code, sentence] : cases) {
    EXPECT_EQ(explain_session_error(refusal(code), false), sentence) << static_cast<int>(code);
  }
}

TEST(ExplainSessionError, ARetriableRefusalHidesEveryOtherKind) {
  // The inner error would earn a sentence by itself. The outer refusal is one that can be retried,
  // and it must win, or the session would end while the host is merely full.
  Error error = relay::no_relay_address_in_family("relay.test:443", protocol::AddressFamily::V4);
  error.context_with(
      protocol::BrokerRefused{BrokerErrorCode::HostAtCapacity, "full", BrokerPhase::Session},
      "session refused");
  EXPECT_EQ(explain_session_error(error, true), std::nullopt);
}

TEST(ExplainSessionError, RelayRejectionsOnlyForTickets) {
  const auto rejected = [](std::string reason) {
    return session::classify_relay_join_error(relay::relay_rejected(std::move(reason)))
        .context("media session ended");
  };
  // The flag says that the launch came from a ticket. The same rejection with `false` gives
  // nothing, and so does another reason with `true`: both the launch and the reason must fit.
  EXPECT_EQ(explain_session_error(rejected("no such session"), true),
            "the relay no longer has this session (no such session), so this ticket cannot be "
            "used again. Reconnect from the portal.");
  EXPECT_EQ(explain_session_error(rejected("no such session"), false), std::nullopt);
  EXPECT_EQ(explain_session_error(rejected("busy"), true), std::nullopt);
}

TEST(ExplainSessionError, RelayFamilyAndUntrustedAuthority) {
  const Error family =
      relay::no_relay_address_in_family("relay.test:443", protocol::AddressFamily::V6)
          .context("relay connect failed");
  const auto sentence = explain_session_error(family, false);
  ASSERT_TRUE(sentence.has_value());
  EXPECT_EQ(*sentence,
            "the portal saw this computer at its IPv6 address, and the relay (relay.test:443) "
            "has no IPv6 address.              The relay only accepts a session from the address "
            "the portal saw, so this session cannot start              from this network. The "
            "deployment's relay needs an IPv6 address.");

  const Error untrusted =
      classify_untrusted_authority("broker connect/auth failed", Error("UnknownIssuer"))
          .context("outer");
  // The sentence is the classified error's own text; the context added on top of it does not
  // appear.
  EXPECT_EQ(explain_session_error(untrusted, false),
            "broker connect/auth failed: UnknownIssuer" + std::string(kAdviceTail));
  EXPECT_EQ(explain_session_error(Error("timed out"), true), std::nullopt);
}

TEST(ClassifyUntrustedAuthority, SearchesTheWholeChainCaseSensitively) {
  // The matching word is the innermost of three layers, so checking only the outer message would
  // fail here.
  const Error deep = Error("UnknownIssuer").context("certificate rejected").context("handshake");
  const Error advised = classify_untrusted_authority("broker connect/auth failed", deep);
  ASSERT_NE(advised.find<session::UntrustedAuthority>(), nullptr);
  EXPECT_EQ(advised.full(),
            "broker connect/auth failed: handshake: certificate rejected: UnknownIssuer" +
                std::string(kAdviceTail));

  const Error plain = classify_untrusted_authority("broker connect/auth failed",
                                                   Error("unknownissuer").context("handshake"));
  EXPECT_FALSE(plain.is<session::UntrustedAuthority>());
  EXPECT_EQ(plain.full(), "broker connect/auth failed: handshake: unknownissuer");
  // Without a match the chain is flattened into a single message: the words are all kept, but no
  // cause remains to search.
  EXPECT_TRUE(plain.causes().empty());
}

// A refused credential normally gets a sentence, as the table of codes shows. After classification
// its kind is lost and the driver would retry, so a refusal has to be recognised before an error
// is passed through here.
TEST(ClassifyUntrustedAuthority, DropsTheCausesKinds) {
  const Error refused = refusal(BrokerErrorCode::AuthFailed);
  const Error classified = classify_untrusted_authority("broker connect/auth failed", refused);
  EXPECT_FALSE(classified.is<protocol::BrokerRefused>());
  EXPECT_EQ(explain_session_error(classified, false), std::nullopt);
}

}  // namespace
}  // namespace tavren::client
