/*
 * Gives each way of failing to open a ticket a sentence for the user and a short name for
 * diagnostics. Both functions switch on `kind` alone and read `version` just for `Newer`.
 */
#include "protocol/ticket/ticket_error.hpp"

#include <fmt/format.h>

namespace tavren::protocol {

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
    // Leaves the switch for the return below, which also gives an out-of-range kind a sentence.
    // With no `default`, compilers can warn when a new kind is not handled.
    case Kind::NotATicket:
      break;
  }
  return "That is not a Tavren ticket.";
}

void append_diagnostic(std::string& out, const TicketError& error) {
  switch (error.kind) {
    case TicketError::Kind::Damaged:
      out += "Damaged";
      return;
    case TicketError::Kind::NotSigned:
      out += "NotSigned";
      return;
    case TicketError::Kind::Newer:
      // Version 2 prints as `Newer(2)`.
      append_wrapped(out, "Newer", error.version);
      return;
    case TicketError::Kind::NotATicket:
      break;
  }
  out += "NotATicket";
}

}  // namespace tavren::protocol
