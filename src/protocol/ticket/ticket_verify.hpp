#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "protocol/diagnostic.hpp"
#include "protocol/ticket/ticket_descriptor.hpp"
#include "protocol/ticket/ticket_envelope.hpp"
#include "trust/path_failure.hpp"
#include "trust/ticket_signature.hpp"

namespace tavren::protocol {

// Why a signed ticket was not trusted, in the order verification meets the faults.
struct TicketVerifyError {
  enum class Kind : uint8_t {
    UnsupportedAlgorithm,  // text: the envelope's alg
    Damaged,               // part: what could not be decoded or read
    NoTrustedDeployment,   // text: the reason
    UntrustedSigner,       // text: the path checker's failure, name then values
    NotAllowedToSign,
    SignatureMismatch,
  };
  enum class Part : uint8_t { Payload, Signature, CertificateChain };

  Kind kind = Kind::SignatureMismatch;
  std::string text;
  Part part = Part::Payload;

  static TicketVerifyError unsupported_algorithm(std::string alg) {
    return {Kind::UnsupportedAlgorithm, std::move(alg)};
  }
  static TicketVerifyError damaged(Part part) { return {Kind::Damaged, {}, part}; }
  static TicketVerifyError no_trusted_deployment(std::string reason) {
    return {Kind::NoTrustedDeployment, std::move(reason)};
  }
  static TicketVerifyError untrusted_signer(std::string detail) {
    return {Kind::UntrustedSigner, std::move(detail)};
  }
  static TicketVerifyError not_allowed_to_sign() { return {Kind::NotAllowedToSign, {}}; }
  static TicketVerifyError signature_mismatch() { return {Kind::SignatureMismatch, {}}; }

  // The sentence shown to the user.
  std::string message() const;
  // An Error with that sentence, carrying this value as its detail.
  Error to_error() const { return Error::with(*this, message()); }

  friend bool operator==(const TicketVerifyError&, const TicketVerifyError&) = default;
};

// "payload", "signature", "certificate chain".
std::string_view part_name(TicketVerifyError::Part part);

// "Damaged(\"payload\")", "UntrustedSigner(\"UnknownIssuer\")", "SignatureMismatch", ...
void append_diagnostic(std::string& out, const TicketVerifyError& error);

using TicketBytes = std::vector<uint8_t>;

// A failure of the two checks below carries its TicketVerifyError as the detail, and its
// message is the error's sentence.

// Verifies a ticket against this machine's deployment roots, read anew for every ticket,
// at the current time. The ticket's expiry is not looked at.
Result<VeskDescriptor> check_ticket_signature(const SignedTicket& ticket);

// Verifies a ticket against `roots` (DER certificates) at `now_unix_s`: algorithm,
// decoding, the signer's path with the ticket-signing purpose, the ECDSA signature, and
// last the descriptor. The first failing step decides the error.
Result<VeskDescriptor> verify_signed_ticket(const SignedTicket& ticket,
                                            std::span<const TicketBytes> roots, int64_t now_unix_s);

// URL-safe base64 without padding, strictly: "=" anywhere, bytes outside the alphabet, a
// length of 1 modulo 4 and non-zero leftover bits fail.
std::optional<TicketBytes> decode_ticket_payload(std::string_view text);
std::optional<TicketBytes> decode_ticket_signature(std::string_view text);

// Each entry standard base64 with canonical padding; the first failing entry fails all.
std::optional<std::vector<TicketBytes>> decode_ticket_chain(std::span<const std::string> chain);

// What the signature covers: "tavren-ticket/1", one zero byte, then the decoded payload.
using trust::ticket_signed_bytes;

// A missing ticket-signing purpose means the signer may not sign tickets; any other
// failure means it is not trusted.
TicketVerifyError map_ticket_trust_error(const trust::PathFailure& failure);

}  // namespace tavren::protocol
