/*
 * Turns a TicketVerifyError into words twice over: a sentence with advice for the user, and a
 * compact name with its value for diagnostics. Both switch on the kind and read only the field
 * that kind uses, so a new kind needs a case in each. Without one it would fall through to the
 * signature mismatch wording.
 */
#include "protocol/ticket/ticket_verify_error.hpp"

#include <fmt/format.h>

namespace tavren::protocol {

using Kind = TicketVerifyError::Kind;

// The returned view points at a string literal, so it stays valid for the life of the program.
std::string_view part_name(TicketVerifyError::Part part) {
  switch (part) {
    case TicketVerifyError::Part::Payload:
      return "payload";
    case TicketVerifyError::Part::Signature:
      return "signature";
    case TicketVerifyError::Part::CertificateChain:
      break;
  }
  return "certificate chain";
}

std::string TicketVerifyError::message() const {
  switch (kind) {
    case Kind::UnsupportedAlgorithm:
      return fmt::format(
          "That ticket is signed with an algorithm ({}) this copy of Tavren does not accept. "
          "Update Tavren.",
          text);
    case Kind::Damaged:
      // The part's name is set into the sentence, giving for example "That ticket's signature is
      // damaged."
      return fmt::format("That ticket's {} is damaged. Connect again from the portal.",
                         part_name(part));
    case Kind::NoTrustedDeployment:
      return fmt::format("This machine trusts no deployment, so the ticket cannot be checked: {}",
                         text);
    case Kind::UntrustedSigner:
      // The detail goes in parentheses as it was stored, so UnknownIssuer appears to the user as
      // "(UnknownIssuer)".
      return fmt::format(
          "That ticket was not signed by a deployment this machine trusts ({}). If it came from "
          "your portal, add that deployment in Tavren (Settings, Deployments).",
          text);
    case Kind::NotAllowedToSign:
      return "That ticket was signed by a certificate that is not allowed to sign tickets, so it "
             "did not come from a portal. Do not open it.";
    // SignatureMismatch is also the kind of a default-constructed error, which therefore reads as
    // a changed ticket.
    case Kind::SignatureMismatch:
      break;
  }
  return "That ticket's signature does not match its contents: it was changed after the portal "
         "signed it. Do not open it.";
}

void append_diagnostic(std::string& out, const TicketVerifyError& error) {
  switch (error.kind) {
    case Kind::UnsupportedAlgorithm:
      append_wrapped(out, "UnsupportedAlgorithm", error.text);
      return;
    case Kind::Damaged:
      // The part is passed on as its name in a string, not as an enum number, giving
      // Damaged("payload").
      append_wrapped(out, "Damaged", std::string(part_name(error.part)));
      return;
    case Kind::NoTrustedDeployment:
      append_wrapped(out, "NoTrustedDeployment", error.text);
      return;
    case Kind::UntrustedSigner:
      append_wrapped(out, "UntrustedSigner", error.text);
      return;
    case Kind::NotAllowedToSign:
      out += "NotAllowedToSign";
      return;
    case Kind::SignatureMismatch:
      break;
  }
  out += "SignatureMismatch";
}

}  // namespace tavren::protocol
