/*
 * Checks one link of a certificate path: that the child's signature uses a permitted algorithm,
 * that the issuer's key may be used with it, and that the signature verifies. check_signed_by
 * picks a table by AlgorithmSet and applies the three tests in that order, so table lookups can
 * refuse a certificate before any public-key work, and each refusal has its own failure kind.
 */
#include "trust/signature_algorithms.hpp"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "trust/native/gnutls_handles.hpp"

namespace tavren::trust {
namespace {

// One permitted pairing. Both fields must match in the same row, which is why an algorithm is
// repeated for each key kind it may go with.
struct Allowed {
  gnutls_sign_algorithm_t algorithm;
  KeyKind key;
};

constexpr std::array<Allowed, 5> kTicketAlgorithms = {{
    {GNUTLS_SIGN_ECDSA_SHA256, KeyKind::EcP256},
    {GNUTLS_SIGN_ECDSA_SHA384, KeyKind::EcP256},
    {GNUTLS_SIGN_ECDSA_SHA256, KeyKind::EcP384},
    {GNUTLS_SIGN_ECDSA_SHA384, KeyKind::EcP384},
    {GNUTLS_SIGN_EDDSA_ED25519, KeyKind::Ed25519},
}};

// GnuTLS has separate identifiers for PSS with a PSS-only key and PSS with a plain RSA key (RSAE),
// so both forms are listed, each under KeyKind::Rsa.
constexpr std::array<Allowed, 14> kTlsAlgorithms = {{
    {GNUTLS_SIGN_ECDSA_SHA256, KeyKind::EcP256},
    {GNUTLS_SIGN_ECDSA_SHA384, KeyKind::EcP256},
    {GNUTLS_SIGN_ECDSA_SHA256, KeyKind::EcP384},
    {GNUTLS_SIGN_ECDSA_SHA384, KeyKind::EcP384},
    {GNUTLS_SIGN_EDDSA_ED25519, KeyKind::Ed25519},
    {GNUTLS_SIGN_RSA_SHA256, KeyKind::Rsa},
    {GNUTLS_SIGN_RSA_SHA384, KeyKind::Rsa},
    {GNUTLS_SIGN_RSA_SHA512, KeyKind::Rsa},
    {GNUTLS_SIGN_RSA_PSS_SHA256, KeyKind::Rsa},
    {GNUTLS_SIGN_RSA_PSS_SHA384, KeyKind::Rsa},
    {GNUTLS_SIGN_RSA_PSS_SHA512, KeyKind::Rsa},
    {GNUTLS_SIGN_RSA_PSS_RSAE_SHA256, KeyKind::Rsa},
    {GNUTLS_SIGN_RSA_PSS_RSAE_SHA384, KeyKind::Rsa},
    {GNUTLS_SIGN_RSA_PSS_RSAE_SHA512, KeyKind::Rsa},
}};

constexpr unsigned kMinimumRsaBits = 2048;

std::span<const Allowed> allowed(AlgorithmSet set) {
  if (set == AlgorithmSet::Ticket) return kTicketAlgorithms;
  return kTlsAlgorithms;
}

gnutls_sign_algorithm_t signature_algorithm(const Certificate& certificate) {
  const int algorithm = gnutls_x509_crt_get_signature_algorithm(certificate.handle());
  // An error becomes GNUTLS_SIGN_UNKNOWN, which stands in neither table, so check_signed_by
  // reports an unsupported algorithm.
  return algorithm < 0 ? GNUTLS_SIGN_UNKNOWN : static_cast<gnutls_sign_algorithm_t>(algorithm);
}

bool key_fits(const Allowed& entry, const Certificate& issuer) {
  if (entry.key != issuer.key_kind()) return false;
  return entry.key != KeyKind::Rsa || issuer.key_bits() >= kMinimumRsaBits;
}

}  // namespace

std::optional<PathFailure> check_signed_by(const Certificate& child, const Certificate& issuer,
                                           AlgorithmSet set) {
  const auto entries = allowed(set);
  const gnutls_sign_algorithm_t algorithm = signature_algorithm(child);
  const bool known = std::any_of(entries.begin(), entries.end(),
                                 [&](const Allowed& e) { return e.algorithm == algorithm; });
  if (!known) {
    return PathFailure{PathFailureKind::UnsupportedSignatureAlgorithm,
                       fmt::format("{{ signature_algorithm: {} }}", child.signature_oid())};
  }
  // With the Tls set, an RSA SHA-256 signature by a 1024-bit key passes the lookup above but fails
  // here, since key_fits wants at least 2048 bits; with Ticket it already stops above.
  const bool fits = std::any_of(entries.begin(), entries.end(), [&](const Allowed& e) {
    return e.algorithm == algorithm && key_fits(e, issuer);
  });
  if (!fits) {
    return PathFailure{PathFailureKind::UnsupportedSignatureAlgorithmForPublicKey,
                       fmt::format("{{ signature_algorithm: {}, public_key_algorithm: {} }}",
                                   child.signature_oid(), issuer.key_oid())};
  }
  const gnutls_datum_t tbs = datum_of(child.tbs());
  const gnutls_datum_t signature = datum_of(child.signature());
  if (gnutls_x509_crt_verify_data2(issuer.handle(), algorithm, 0, &tbs, &signature) < 0) {
    return PathFailure{PathFailureKind::InvalidSignatureForPublicKey, {}};
  }
  return std::nullopt;
}

}  // namespace tavren::trust
