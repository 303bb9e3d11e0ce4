/*
 * Decides whether a signed ticket may be believed and, if so, returns the descriptor inside it.
 * check_ticket_signature supplies the machine's roots and the clock to verify_signed_ticket, which
 * does the work and depends only on its arguments. Control moves from decoding to the signer's
 * certificate path, then to the signature, and reaches the payload's JSON last, so no descriptor
 * is read from unverified bytes. Each failure becomes a TicketVerifyError whose kind selects both
 * the user's sentence and the diagnostic text.
 */
#include "protocol/ticket/ticket_verify.hpp"

#include <chrono>

#include <fmt/format.h>

#include "platform/base64.hpp"
#include "trust/certificate.hpp"
#include "trust/path_check.hpp"
#include "trust/roots.hpp"
#include "trust/ticket_signature.hpp"
#include "trust/trust_anchor.hpp"

namespace tavren::protocol {
namespace {

using Part = TicketVerifyError::Part;

// Compared exactly, so "es256" is refused. ES256 is ECDSA on P-256 with SHA-256, the one scheme
// the signature step below checks; accepting another name here needs a matching check there.
constexpr std::string_view kAcceptedAlgorithm = "ES256";
constexpr std::string_view kNoUsableRoot = "none of the trusted roots could be read";

Error fail(TicketVerifyError error) {
  return error.to_error();
}

TicketVerifyError untrusted_by(const Error& error) {
  // A path failure kept as the error's detail can be sorted by cause. An error without one,
  // whatever its source, counts as an untrusted signer and keeps its full text.
  if (const auto* failure = error.find<trust::PathFailure>()) {
    return map_ticket_trust_error(*failure);
  }
  return TicketVerifyError::untrusted_signer(error.full());
}

// Borrows the decoded bytes without copying, so the payload must stay alive while the view is
// parsed.
std::string_view payload_text(const TicketBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

int64_t unix_seconds_now() {
  using namespace std::chrono;
  // Whole seconds since the Unix epoch, from the wall clock, so a wrongly set machine clock
  // changes the time the certificate path is checked at.
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::optional<TicketBytes> decode_ticket_payload(std::string_view text) {
  return platform::base64url_decode(text);
}

std::optional<TicketBytes> decode_ticket_signature(std::string_view text) {
  return platform::base64url_decode(text);
}

std::optional<std::vector<TicketBytes>> decode_ticket_chain(std::span<const std::string> chain) {
  std::vector<TicketBytes> certificates;
  certificates.reserve(chain.size());
  for (const std::string& entry : chain) {
    // Chain entries use standard base64, unlike the payload and signature, which are URL-safe; the
    // two decoders are not interchangeable. An empty chain decodes successfully to an empty list,
    // and the caller has to refuse it.
    auto der = platform::base64_decode(entry);
    if (!der) return std::nullopt;
    certificates.push_back(std::move(*der));
  }
  return certificates;
}

TicketVerifyError map_ticket_trust_error(const trust::PathFailure& failure) {
  // The split matters to the user: an untrusted signer's message suggests adding the deployment,
  // while a missing purpose says not to open the ticket.
  if (failure.is_missing_purpose()) return TicketVerifyError::not_allowed_to_sign();
  return TicketVerifyError::untrusted_signer(failure.text());
}

Result<VeskDescriptor> verify_signed_ticket(const SignedTicket& ticket,
                                            std::span<const TicketBytes> roots,
                                            int64_t now_unix_s) {
  if (ticket.alg != kAcceptedAlgorithm) {
    return fail(TicketVerifyError::unsupported_algorithm(ticket.alg));
  }
  const auto payload = decode_ticket_payload(ticket.payload);
  if (!payload) return fail(TicketVerifyError::damaged(Part::Payload));
  const auto signature = decode_ticket_signature(ticket.sig);
  if (!signature) return fail(TicketVerifyError::damaged(Part::Signature));
  const auto chain = decode_ticket_chain(ticket.chain);
  // The emptiness test also protects front() and subspan(1) below, which are undefined on an empty
  // chain.
  if (!chain || chain->empty()) return fail(TicketVerifyError::damaged(Part::CertificateChain));

  const trust::TrustAnchors anchors = trust::trust_anchors_from(roots);
  // Tests the converted anchors rather than `roots`, so it covers both an empty list and one from
  // which no anchor could be made.
  if (anchors.roots.empty()) {
    return fail(TicketVerifyError::no_trusted_deployment(std::string(kNoUsableRoot)));
  }

  const TicketBytes& signer = chain->front();
  // The parsed certificate is not kept, since the later steps take the DER bytes. Parsing first
  // means an unreadable signer is reported as untrusted, not as a damaged chain, which is reserved
  // for base64 failures and an empty chain.
  if (auto parsed = trust::Certificate::parse(signer); !parsed) {
    return fail(untrusted_by(parsed.error()));
  }
  // The signer comes first and the rest may help link it to a root. With three certificates, entry
  // 0 is the signer and entries 1 and 2 are intermediates; with one, this span is empty.
  const std::span<const TicketBytes> intermediates = std::span(*chain).subspan(1);
  if (auto path = trust::check_path(signer, intermediates, anchors.roots, now_unix_s,
                                    trust::ticket_signing_policy());
      !path) {
    return fail(untrusted_by(path.error()));
  }

  // Uses the same signer bytes whose path was just accepted; a signature valid under some other
  // certificate would prove nothing. What is checked is built from the decoded payload, not from
  // its base64 text.
  if (!trust::verify_ecdsa_p256_sha256(signer, trust::ticket_signed_bytes(*payload), *signature)) {
    return fail(TicketVerifyError::signature_mismatch());
  }

  auto descriptor = parse_descriptor_json(payload_text(*payload));
  // Damaged with the payload part therefore has two causes: text that is not base64, and correctly
  // signed bytes that do not parse as a descriptor.
  if (!descriptor) return fail(TicketVerifyError::damaged(Part::Payload));
  return descriptor;
}

Result<VeskDescriptor> check_ticket_signature(const SignedTicket& ticket) {
  auto roots = trust::parse_trust_roots();
  if (!roots) {
    // The reason and the sentence are both taken before the moves below. Calling message() inside
    // the reword_with call could read `error` after it was moved from, as argument order is
    // unspecified.
    auto error = TicketVerifyError::no_trusted_deployment(roots.error().full());
    std::string text = error.message();
    return std::move(roots).error().reword_with(std::move(error), std::move(text));
  }
  return verify_signed_ticket(ticket, *roots, unix_seconds_now());
}

using Kind = TicketVerifyError::Kind;

std::string_view part_name(TicketVerifyError::Part part) {
  switch (part) {
    case TicketVerifyError::Part::Payload:
      return "payload";
    case TicketVerifyError::Part::Signature:
      return "signature";
    case TicketVerifyError::Part::CertificateChain:
      break;
  }
  // Also the result for the chain part, which breaks out of the switch. The message and the
  // diagnostic both take their wording from here, so they name a part alike.
  return "certificate chain";
}

// `text` is read for three kinds and `part` for Damaged alone; the two remaining sentences are
// fixed, so values set for them would not show.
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
    case Kind::SignatureMismatch:
      break;
  }
  return "That ticket's signature does not match its contents: it was changed after the portal "
         "signed it. Do not open it.";
}

// Adds to the end of `out`, keeping its contents. Kinds with a value are wrapped, as in
// Damaged("payload"), and the others give the bare name.
void append_diagnostic(std::string& out, const TicketVerifyError& error) {
  switch (error.kind) {
    case Kind::UnsupportedAlgorithm:
      append_wrapped(out, "UnsupportedAlgorithm", error.text);
      return;
    case Kind::Damaged:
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
