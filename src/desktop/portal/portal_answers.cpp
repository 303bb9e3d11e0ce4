/*
 * Turns a portal's status and body into a typed value or an error. The readers check the status
 * first and parse the body as a result document only on a 2xx; other statuses become a signed-out
 * error or a text taken from the body where possible. Both token readers meet in
 * signed_in_from_answer, which turns lifetimes in seconds into absolute times. The caller supplies
 * the current time, so the same input gives the same result.
 */
#include "desktop/portal/portal_answers.hpp"

#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace tavren::desktop::portal {
namespace {

bool is_success(std::uint16_t status) {
  return status >= 200 && status <= 299;
}

// Turns "seconds from now" into Unix milliseconds: 3600 seconds after 1000 is 3601000. Both tests
// come before the arithmetic they guard, so a huge lifetime ends at the maximum and not at a small
// time that looks long past.
std::uint64_t saturating_after(std::uint64_t now_ms, std::uint64_t seconds) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t span = seconds > kMax / 1000 ? kMax : seconds * 1000;
  return span > kMax - now_ms ? kMax : now_ms + span;
}

// A document that does not read is a message naming the reader's error.
template <typename T>
Result<T> readable(Result<T> document) {
  // Wraps the parser's message as a portal error, so a 2xx with an unreadable body fails in the
  // same form as a refused request.
  if (!document.ok())
    return portal_message_error(unreadable_answer_text(document.error().message()));
  return document;
}

Error failed_answer(const HttpAnswer& answer) {
  return portal_message_error(portal_error_text(answer));
}

}  // namespace

// A closed list: a code not in it, a redirect or 418 among them, reads "<unknown status
// code>" even where trust/status_phrase.cpp, which names every standard status for the root
// fetch, has a phrase. Shared, either would change the other's sentences.
std::string_view status_phrase(std::uint16_t status) {
  struct Phrase {
    std::uint16_t status;
    std::string_view text;
  };
  constexpr std::array<Phrase, 17> kPhrases{{{400, "Bad Request"},
                                             {401, "Unauthorized"},
                                             {403, "Forbidden"},
                                             {404, "Not Found"},
                                             {405, "Method Not Allowed"},
                                             {408, "Request Timeout"},
                                             {409, "Conflict"},
                                             {410, "Gone"},
                                             {413, "Payload Too Large"},
                                             {415, "Unsupported Media Type"},
                                             {422, "Unprocessable Entity"},
                                             {429, "Too Many Requests"},
                                             {500, "Internal Server Error"},
                                             {501, "Not Implemented"},
                                             {502, "Bad Gateway"},
                                             {503, "Service Unavailable"},
                                             {504, "Gateway Timeout"}}};
  for (const Phrase& phrase : kPhrases) {
    if (phrase.status == status) return phrase.text;
  }
  return "<unknown status code>";
}

std::string portal_error_text(const HttpAnswer& answer) {
  auto document = read_error_document(answer.body);
  // `error_description` wins over `description`. A body that does not parse, or has neither, falls
  // through to the status sentence, such as "The portal answered 503 Service Unavailable."
  if (document.ok() && document->error_description) return *document->error_description;
  if (document.ok() && document->description) return *document->description;
  return fmt::format("The portal answered {} {}.", answer.status, status_phrase(answer.status));
}

// The portal's address comes from the caller and not from the answer. Everything else in the
// identity is taken from the answer or from the given time.
SignedIn signed_in_from_answer(std::string_view portal, TokenAnswer answer,
                               std::uint64_t now_unix_ms) {
  SignedIn identity;
  identity.portal = std::string(portal);
  identity.access_token = std::move(answer.access_token);
  identity.tenant = std::move(answer.tenant);
  identity.subject = std::move(answer.subject);
  identity.obtained_unix_ms = now_unix_ms;
  // A relative lifetime wins over an absolute expiry, since it is measured on this machine's clock
  // and needs no agreement with the portal's.
  identity.expires_unix_ms = answer.expires_in ? saturating_after(now_unix_ms, *answer.expires_in)
                                               : answer.expires_at_unix_ms;
  // Without this value the end of the sign-in is left as a new SignedIn has it; nothing is carried
  // over from an earlier identity.
  if (answer.sign_in_ends_in) {
    identity.sign_in_ends_unix_ms = saturating_after(now_unix_ms, *answer.sign_in_ends_in);
  }
  return identity;
}

Result<SignedIn> read_token_answer(std::string_view portal, HttpAnswer answer,
                                   std::uint64_t now_unix_ms) {
  if (!is_success(answer.status)) return failed_answer(answer);
  TAVREN_ASSIGN_OR_RETURN(TokenAnswer token, readable(read_token_document(answer.body)));
  return signed_in_from_answer(portal, std::move(token), now_unix_ms);
}

Result<SignedIn> read_renew_answer(const SignedIn& current, HttpAnswer answer,
                                   std::uint64_t now_unix_ms) {
  // Must precede the general status check, which would turn these two into ordinary failures and
  // hide that the sign-in is over.
  if (answer.status == 401 || answer.status == 400) return signed_out_error();
  if (!is_success(answer.status)) return failed_answer(answer);
  TAVREN_ASSIGN_OR_RETURN(TokenAnswer token, readable(read_token_document(answer.body)));
  return signed_in_from_answer(current.portal, std::move(token), now_unix_ms);
}

Result<std::vector<Desktop>> read_hosts_answer(HttpAnswer answer) {
  // A 400 is an ordinary failure here, unlike in a renewal, so one refused request does not count
  // as the end of the sign-in.
  if (answer.status == 401) return signed_out_error();
  if (!is_success(answer.status)) return failed_answer(answer);
  return readable(read_hosts_document(answer.body));
}

Result<ConnectTarget> read_connect_answer(HttpAnswer answer) {
  if (answer.status == 401) return signed_out_error();
  if (!is_success(answer.status)) return failed_answer(answer);
  TAVREN_ASSIGN_OR_RETURN(ConnectAnswer links, readable(read_connect_document(answer.body)));
  // When both links are present the `vesk_uri` is taken. A 2xx with neither is an error, so a
  // returned target has a link behind it.
  if (links.vesk_uri) return ConnectTarget{ConnectTarget::Kind::TicketLink, *links.vesk_uri};
  if (links.dcv_uri) return ConnectTarget{ConnectTarget::Kind::DcvLink, *links.dcv_uri};
  return portal_message_error("The portal answered with nothing to open.");
}

Status read_sign_out_answer(HttpAnswer answer) {
  if (answer.status == 401 || is_success(answer.status)) return success();
  // A plain Error with the portal's text, without the portal-message wrapping that the other
  // readers use.
  return Error(portal_error_text(answer));
}

}  // namespace tavren::desktop::portal
