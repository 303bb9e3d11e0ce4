#pragma once

#include <optional>
#include <string_view>

#include "platform/error.hpp"
#include "protocol/ticket/ticket_envelope.hpp"
#include "protocol/ticket/ticket_error.hpp"

namespace tavren::protocol {

// The link scheme names: the current one and the older one, both still accepted.
inline constexpr std::string_view kTicketScheme = "tavren";
inline constexpr std::string_view kLegacyTicketScheme = "vesk";

// The text after the first "://" when what precedes it is `scheme` (ASCII letters in any
// case); nothing otherwise.
std::optional<std::string_view> strip_link_scheme(std::string_view text, std::string_view scheme);

// True for a text in either ticket scheme; what follows "://" is not examined.
bool is_ticket_link(std::string_view text);

// A failure of the three readers below carries its TicketError as the detail, and its
// message is the error's sentence.

// "tavren://connect/<data>" (or "vesk://"), the data being the ticket's JSON in URL-safe
// base64 without padding; one trailing "/" is ignored.
Result<SignedTicket> parse_ticket_link(std::string_view text);

// The whole contents of a ticket file, used as they are.
Result<SignedTicket> parse_ticket_bytes(std::string_view bytes);

// An envelope of version 1; a bare descriptor is recognised as an unsigned ticket.
Result<SignedTicket> parse_ticket_json(std::string_view bytes);

}  // namespace tavren::protocol
