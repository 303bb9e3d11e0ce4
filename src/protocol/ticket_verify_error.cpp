/*
 * Gives a TicketVerifyError its two texts: the sentence a user reads and the short form used for
 * diagnostics. The kind alone picks the wording, and `text` or `part` fills it where that kind has
 * a value. The two functions are independent, and neither changes the error.
 */
#include "protocol/ticket_verify_error.hpp"

#include <fmt/format.h>

#include "protocol/control_diagnostic.hpp"

namespace tavren::protocol {

using Kind = TicketVerifyError::Kind;

// Message and diagnostic share these names, so changing one here changes both texts.
std::string_view part_name(TicketVerifyError::Part part) {
  switch (part) {
    case TicketVerifyError::Part::Payload:
      return "payload";
    case TicketVerifyError::Part::Signature:
      return "signature";
    case TicketVerifyError::Part::CertificateChain:
      break;
  }
  // CertificateChain arrives here by its break; a value outside the enum would get the same name.
  return "certificate chain";
}

// Builds a new string on each call. `text` is inserted as an argument and not as the format
// itself, so braces inside it are printed and not interpreted.
std::string TicketVerifyError::message() const {
  switch (kind) {
    case Kind::UnsupportedAlgorithm:
      return fmt::format(
          "That ticket is signed with an algorithm ({}) this copy of Tavren does not accept. "
          "Update Tavren.",
          text);
    case Kind::Damaged:
      return fmt::format("That ticket's {} is damaged. Connect again from the portal.",
                         part_name(part));
    case Kind::NoTrustedDeployment:
      return fmt::format("This machine trusts no deployment, so the ticket cannot be checked: {}",
                         text);
    case Kind::UntrustedSigner:
      return fmt::format(
          "That ticket was not signed by a deployment this machine trusts ({}). If it came from "
          "your portal, add that deployment in Tavren (Settings, Deployments).",
          text);
    case Kind::NotAllowedToSign:
      return "That ticket was signed by a certificate that is not allowed to sign tickets, so it "
             "did not come from a portal. Do not open it.";
    // Leaves the switch for the closing sentence, which is also what a kind with no case of its
    // own would get.
    case Kind::SignatureMismatch:
      break;
  }
  return "That ticket's signature does not match its contents: it was changed after the portal "
         "signed it. Do not open it.";
}

// Returns the whole text instead of appending to a buffer. A value is quoted first and wrapped in
// the kind's name second, so the quotes fall inside the wrapping.
std::string diagnostic_text(const TicketVerifyError& error) {
  switch (error.kind) {
    case Kind::UnsupportedAlgorithm:
      return diag::wrapped("UnsupportedAlgorithm", diag::quoted(error.text));
    case Kind::Damaged:
      return diag::wrapped("Damaged", diag::quoted(part_name(error.part)));
    case Kind::NoTrustedDeployment:
      return diag::wrapped("NoTrustedDeployment", diag::quoted(error.text));
    case Kind::UntrustedSigner:
      return diag::wrapped("UntrustedSigner", diag::quoted(error.text));
    case Kind::NotAllowedToSign:
      // The last two kinds carry no value, so their bare names are returned without wrapping.
      return "NotAllowedToSign";
    case Kind::SignatureMismatch:
      break;
  }
  return "SignatureMismatch";
}

}  // namespace tavren::protocol
