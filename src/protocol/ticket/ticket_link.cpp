/*
 * Opens ticket links and ticket files as signed envelopes, sorting each refusal into one
 * TicketError kind. A link passes through scheme, path and base64 stages before its JSON is read,
 * while file contents enter directly at the JSON stage. Both routes end in parse_ticket_json, so
 * version and envelope rules are the same for each. No signature is checked here: a returned
 * ticket is well formed, not yet verified.
 */
#include "protocol/ticket/ticket_link.hpp"

#include <fmt/format.h>

#include "platform/base64.hpp"
#include "platform/text.hpp"
#include "protocol/ticket/ticket_descriptor.hpp"

namespace tavren::protocol {
namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kConnectPath = "connect/";
constexpr uint8_t kAcceptedVersion = 1;

std::optional<std::string_view> strip_either_scheme(std::string_view text) {
  // The two schemes differ only in name, so everything after "://" follows the same rules for
  // either one.
  if (auto rest = strip_link_scheme(text, kTicketScheme)) return rest;
  return strip_link_scheme(text, kLegacyTicketScheme);
}

// The base64 text of a link: what follows "connect/", less one trailing "/".
std::optional<std::string_view> link_data(std::string_view rest) {
  if (!rest.starts_with(kConnectPath)) return std::nullopt;
  std::string_view data = rest.substr(kConnectPath.size());
  // "/" is not in the URL-safe base64 alphabet, so dropping it cannot lose data. Just one goes:
  // "abc//" becomes "abc/", which the decoder then sees.
  if (data.ends_with('/')) data.remove_suffix(1);
  return data;
}

// The view borrows the bytes, so the vector must outlive it; ticket_link_json copies it into a
// string before its decoded bytes are destroyed.
std::string_view as_text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<std::string_view> strip_link_scheme(std::string_view text, std::string_view scheme) {
  const auto separator = text.find(kSchemeSeparator);
  if (separator == std::string_view::npos) return std::nullopt;
  if (!platform::iequals_ascii(text.substr(0, separator), scheme)) return std::nullopt;
  return text.substr(separator + kSchemeSeparator.size());
}

bool is_ticket_link(std::string_view text) {
  return strip_either_scheme(text).has_value();
}

Result<std::string> ticket_link_json(std::string_view text) {
  const auto rest = strip_either_scheme(text);
  if (!rest) return TicketError::not_a_ticket().to_error();
  const auto data = link_data(*rest);
  if (!data) return TicketError::not_a_ticket().to_error();
  const auto json = platform::base64url_decode(*data);
  // From here on the text is known to be a ticket link, so a failure means damaged data rather
  // than no ticket.
  if (!json) return TicketError::damaged().to_error();
  return std::string(as_text(*json));
}

Result<SignedTicket> parse_ticket_link(std::string_view text) {
  TAVREN_ASSIGN_OR_RETURN(const std::string json, ticket_link_json(text));
  return parse_ticket_json(json);
}

Result<SignedTicket> parse_ticket_bytes(std::string_view bytes) {
  return parse_ticket_json(bytes);
}

Result<SignedTicket> parse_ticket_json(std::string_view bytes) {
  auto envelope = parse_signed_ticket_json(bytes);
  if (!envelope) {
    // The descriptor is parsed only to choose the error and is then discarded; an unsigned ticket
    // is never returned as a success.
    if (parse_descriptor_json(bytes)) return TicketError::not_signed().to_error();
    return TicketError::not_a_ticket().to_error();
  }
  // The version is looked at only once the envelope has been read, so that a later
  // format that changed a field's type reads as no ticket rather than as a newer one.
  if (envelope->v == kAcceptedVersion) return envelope;
  // Version 0 is neither accepted nor later, so it must be caught before the last line, which
  // would call it newer. Version 2 gives Newer(2).
  if (envelope->v == 0) return TicketError::not_a_ticket().to_error();
  return TicketError::newer(envelope->v).to_error();
}

std::string TicketError::message() const {
  switch (kind) {
    case Kind::Damaged:
      return "That ticket link is damaged, often from being cut short when copied. Connect "
             "again from the portal.";
    case Kind::NotSigned:
      return "That ticket is not signed, so it cannot be trusted. Connect again from the "
             "portal; if this keeps happening, the portal predates signed tickets and needs "
             "updating.";
    case Kind::Newer:
      return fmt::format(
          "That ticket is in a newer format (version {}) than this copy of Tavren understands. "
          "Update Tavren.",
          version);
    case Kind::NotATicket:
      break;
  }
  // Reached by NotATicket through its break, which also gives the function a return value after a
  // switch with no default.
  return "That is not a Tavren ticket.";
}

// Appends to what `out` already holds. Only Newer carries a value, as the other kinds leave
// version at 0.
void append_diagnostic(std::string& out, const TicketError& error) {
  switch (error.kind) {
    case TicketError::Kind::Damaged:
      out += "Damaged";
      return;
    case TicketError::Kind::NotSigned:
      out += "NotSigned";
      return;
    case TicketError::Kind::Newer:
      append_wrapped(out, "Newer", error.version);
      return;
    case TicketError::Kind::NotATicket:
      break;
  }
  out += "NotATicket";
}

}  // namespace tavren::protocol
