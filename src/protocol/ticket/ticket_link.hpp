#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "protocol/diagnostic.hpp"
#include "protocol/ticket/ticket_envelope.hpp"

namespace tavren::protocol {

// Why a ticket link or file could not be opened as a signed ticket. The reader's own
// account of a refusal is dropped on purpose: the user can only act on the kind.
struct TicketError {
  enum class Kind : uint8_t {
    Damaged,     // the link's data is not unpadded URL-safe base64
    NotSigned,   // a bare descriptor with no envelope around it
    Newer,       // an envelope of a later version than this build reads
    NotATicket,  // anything else
  };

  Kind kind = Kind::NotATicket;
  uint8_t version = 0;  // Newer only: the envelope's version

  static TicketError damaged() { return {Kind::Damaged}; }
  static TicketError not_signed() { return {Kind::NotSigned}; }
  static TicketError newer(uint8_t found) { return {Kind::Newer, found}; }
  static TicketError not_a_ticket() { return {Kind::NotATicket}; }

  // The sentence shown to the user.
  std::string message() const;
  // An Error with that sentence, carrying this value as its detail.
  Error to_error() const { return Error::with(*this, message()); }

  friend bool operator==(const TicketError&, const TicketError&) = default;
};

// "Damaged", "Newer(2)", ...
void append_diagnostic(std::string& out, const TicketError& error);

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

// The JSON a link carries, as a ticket file would hold it: the base64 data decoded. Fails
// as parse_ticket_link does for a text that is no link or whose data does not decode.
Result<std::string> ticket_link_json(std::string_view text);

// The whole contents of a ticket file, used as they are.
Result<SignedTicket> parse_ticket_bytes(std::string_view bytes);

// An envelope of version 1; a bare descriptor is recognised as an unsigned ticket.
Result<SignedTicket> parse_ticket_json(std::string_view bytes);

}  // namespace tavren::protocol
