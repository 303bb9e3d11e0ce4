/*
 * Builds the byte string a ticket signature covers and verifies such a signature through GnuTLS.
 * The verifier takes the message as given and adds no prefix, so callers must pass the result of
 * ticket_signed_bytes rather than the bare payload.
 */
#include "trust/ticket_signature.hpp"

#include <algorithm>
#include <string_view>

#include "trust/certificate.hpp"
#include "trust/native/gnutls_handles.hpp"

namespace tavren::trust {
namespace {

constexpr std::string_view kTicketDomain = "tavren-ticket/1";

}  // namespace

Bytes ticket_signed_bytes(ByteView payload) {
  // Sized first and filled in place (g++ 12 at -O3 warns falsely on appending inserts).
  Bytes bytes(kTicketDomain.size() + 1 + payload.size(), 0);
  std::copy(kTicketDomain.begin(), kTicketDomain.end(), bytes.begin());
  // The payload starts at 15 + 1 = 16; byte 15 keeps the zero it was created with and separates
  // the two parts.
  std::copy(payload.begin(), payload.end(), bytes.begin() + kTicketDomain.size() + 1);
  return bytes;
}

Status verify_ecdsa_p256_sha256(ByteView signer_certificate, ByteView message,
                                ByteView der_signature) {
  auto signer = Certificate::parse(signer_certificate);
  if (!signer) return Error("the signer's certificate cannot be read");
  // Needed before verifying, because the GnuTLS algorithm below names ECDSA with SHA-256 but no
  // curve, so a P-384 key would not be refused by it.
  if (signer->key_kind() != KeyKind::EcP256) {
    return Error("the signer's key is not an elliptic-curve key on P-256");
  }
  const gnutls_datum_t data = datum_of(message);
  const gnutls_datum_t signature = datum_of(der_signature);
  // GnuTLS reports failure as a negative code; a malformed signature and a wrong one end in the
  // same error.
  if (gnutls_x509_crt_verify_data2(signer->handle(), GNUTLS_SIGN_ECDSA_SHA256, 0, &data,
                                   &signature) < 0) {
    return Error("the signature does not match the signed bytes");
  }
  return success();
}

}  // namespace tavren::trust
