#pragma once

#include <cstdint>
#include <string>

#include "platform/error.hpp"
#include "protocol/diagnostic.hpp"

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

}  // namespace tavren::protocol
