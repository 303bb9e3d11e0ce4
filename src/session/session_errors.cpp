/*
 * Turns relay join failures into errors whose text can be shown to a user, keeping typed details
 * for callers that ask about the kind. Classification looks at typed details first: they either
 * become a session failure or gain context and stay findable. What is left is rendered to text,
 * searched for an unknown issuer and rebuilt as a new error. The rejection query at the end
 * depends on the detail that classification kept.
 */
#include "session/session_errors.hpp"

#include <array>

#include <fmt/format.h>

#include "env/log.hpp"
#include "protocol/control/establishment_errors.hpp"

namespace tavren::session {
namespace {

constexpr std::string_view kRelayContext = "relay connect failed";

// The reasons a relay gives once the session is gone for good.
constexpr std::array<std::string_view, 4> kSessionGoneReasons{
    "bad token", "no such session", "allocation expired", "role already joined"};

Error untrusted_authority(const std::string& rendered) {
  std::string text = fmt::format(
      "{}: {}. This computer does not trust the authority that signed that certificate. Add the "
      "deployment in Tavren (Settings, Deployments) or run `tavren --trust https://<portal>`, or "
      "`tavren --trust-file <ca.pem>` for a root you have as a file, then connect again.",
      kRelayContext, rendered);
  // The text goes in twice: in the detail, for callers that look up the type, and as the error's
  // own message.
  return Error::with(UntrustedAuthority{text}, text);
}

}  // namespace

Error session_failure(SessionFailureKind kind) {
  return Error::with(SessionFailure{kind}, std::string(kSessionFailureText));
}

Error classify_relay_join_error(Error error) {
  if (const auto* rejected = error.find<protocol::RelayRejected>()) {
    // Reasons are compared as whole strings. "source ip mismatch" becomes a session failure, while
    // "allocation expired" keeps its RelayRejected detail, which relay_rejection_text reads later.
    if (rejected->reason == "source ip mismatch") {
      TAVREN_LOG_ERROR(log::kSessionTarget,
                       "the relay refused this connection's address: the network changed after "
                       "the session was granted",
                       {{"error", error.full()}});
      return session_failure(SessionFailureKind::RelayRefused);
    }
    return std::move(error).context(std::string(kRelayContext));
  }
  if (error.is<protocol::NoRelayAddressInFamily>()) {
    return std::move(error).context(std::string(kRelayContext));
  }
  // From here on only text survives, because the returned errors are built anew; kinds that
  // callers must still recognise have to be handled above.
  const std::string rendered = error.full();
  if (rendered.find("UnknownIssuer") != std::string::npos) return untrusted_authority(rendered);
  return Error(fmt::format("{}: {}", kRelayContext, rendered));
}

bool is_session_error(const Error& error) {
  return error.is<SessionFailure>();
}

std::optional<std::string> relay_rejection_text(const Error& error) {
  const auto* rejected = error.find<protocol::RelayRejected>();
  if (rejected == nullptr) return std::nullopt;
  // "source ip mismatch" is absent from this table, since classification has already made it a
  // session failure. A reason not listed gives nullopt, which leaves the wording to the caller.
  for (std::string_view reason : kSessionGoneReasons) {
    if (rejected->reason == reason) {
      return fmt::format(
          "the relay no longer has this session ({}), so this ticket cannot be used again. "
          "Reconnect from the portal.",
          rejected->reason);
    }
  }
  return std::nullopt;
}

}  // namespace tavren::session
