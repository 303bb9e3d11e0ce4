#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "protocol/diagnostic.hpp"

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

}  // namespace tavren::protocol
