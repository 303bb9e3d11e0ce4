/*
 * Separates the failures that should end a run with a sentence for the user from those worth
 * another try, and adds trust advice to certificate failures. The UntrustedAuthority kind that
 * classify_untrusted_authority attaches is one that explain_session_error looks for, returning its
 * text unchanged.
 */
#include "client/session/session_explanations.hpp"

#include <fmt/format.h>

#include "protocol/control/broker_messages.hpp"
#include "protocol/control/establishment_errors.hpp"
#include "relay/relay_errors.hpp"
#include "session/session_errors.hpp"

namespace tavren::client {
namespace {

using protocol::BrokerErrorCode;

// The first part of a refusal's sentence; none for the refusals that may pass.
std::optional<std::string_view> refusal_sentence(BrokerErrorCode code) {
  switch (code) {
    case BrokerErrorCode::VersionMismatch:
      return "the broker speaks a different protocol version; update Tavren";
    case BrokerErrorCode::AuthFailed:
    case BrokerErrorCode::NotAuthenticated:
      return "the broker refused this credential";
    case BrokerErrorCode::NotAuthorized:
      return "this account is not allowed to use that desktop";
    case BrokerErrorCode::UnknownDesktop:
      return "the broker has no desktop by that name in this tenant";
    case BrokerErrorCode::CodecUnavailable:
      return "this computer and the host have no video codec in common";
    // A code not listed above is retried, including one added to the protocol later.
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> explain_session_error(const Error& error, bool ticket_launch) {
  if (const auto* refused = error.find<protocol::BrokerRefused>()) {
    const auto sentence = refusal_sentence(refused->code);
    // A refusal settles the matter: with no sentence for its code, the kinds below are not looked
    // at.
    if (!sentence) return std::nullopt;
    return fmt::format("{} ({}). Retrying cannot change that.", *sentence, refused->message);
  }
  if (ticket_launch) {
    if (auto text = session::relay_rejection_text(error)) return text;
  }
  if (const auto* missing = error.find<protocol::NoRelayAddressInFamily>()) {
    return relay::no_relay_address_text(*missing);
  }
  if (const auto* untrusted = error.find<session::UntrustedAuthority>()) return untrusted->text;
  return std::nullopt;
}

Error classify_untrusted_authority(std::string_view context, Error error) {
  const std::string rendered = error.full();
  // The match is on the rendered text and is case-sensitive. If the wording of the chain changed,
  // the advice and the kind would both be lost, and the failure would be retried instead of ending
  // the run.
  if (rendered.find("UnknownIssuer") == std::string::npos) {
    return Error(fmt::format("{}: {}", context, rendered));
  }
  std::string text = fmt::format(
      "{}: {}. This computer does not trust the authority that signed that certificate. Add the "
      "deployment in Tavren (Settings, Deployments) or run `tavren --trust https://<portal>`, or "
      "`tavren --trust-file <ca.pem>` for a root you have as a file, then connect again.",
      context, rendered);
  // The text goes in twice: as the error's message, and inside the kind, where
  // explain_session_error reads it.
  return Error::with(session::UntrustedAuthority{text}, text);
}

}  // namespace tavren::client
