/*
 * Reads one DER certificate into plain fields that path checks can compare without asking GnuTLS
 * again. Parsing imports the bytes into a library handle, keeps a copy of them, then reads names,
 * dates and signature, then extensions, then the key, stopping at the first failure. An unfamiliar
 * critical extension or key type is recorded, not refused, so that the later checks decide on it.
 * Library buffers are copied into owned vectors, and the handle stays with the certificate for
 * signature and name checks.
 */
#include "trust/certificate.hpp"

#include <libtasn1.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <string_view>

#include "trust/native/gnutls_handles.hpp"
#include "trust/path_failure.hpp"

namespace tavren::trust {
namespace {

// Extensions whose meaning the checks here honour or that cannot change a path's
// validity; any other extension marked critical refuses the certificate.
constexpr std::array<std::string_view, 7> kUnderstoodExtensions = {
    "2.5.29.14",  // subject key identifier
    "2.5.29.15",  // key usage
    "2.5.29.17",  // subject alternative name
    "2.5.29.19",  // basic constraints
    "2.5.29.30",  // name constraints
    "2.5.29.35",  // authority key identifier
    "2.5.29.37",  // extended key usage
};
// These two are also named singly because their presence is recorded during the extension walk,
// besides being on the understood list.
constexpr std::string_view kExtendedKeyUsage = "2.5.29.37";
constexpr std::string_view kNameConstraints = "2.5.29.30";

Error fail(PathFailureKind kind) {
  return path_error(kind);
}

// A text field that GnuTLS writes into a caller's buffer.
template <typename Getter>
int read_text(Getter getter, std::string& out) {
  // A value that does not fit these 256 bytes makes the getter return an error, which reaches the
  // caller as a negative code with the output string untouched.
  std::array<char, 256> buffer{};
  size_t size = buffer.size();
  const int rc = getter(buffer.data(), &size);
  // The copy stops at the first NUL or at the reported size, so it is right whether or not that
  // size counts a terminator.
  if (rc >= 0) out.assign(buffer.data(), strnlen(buffer.data(), std::min(size, buffer.size())));
  return rc;
}

// The bytes of the to-be-signed part: the first element of the outer sequence.
std::optional<Bytes> tbs_of(ByteView der) {
  const auto* p = der.data();
  int remaining = static_cast<int>(der.size());
  unsigned char cls = 0;
  int tag_len = 0;
  unsigned long tag = 0;
  // This header is the outer sequence's. With bytes 30 82 03 10, the tag takes 1 byte and the
  // length 3, so the pointer moves 4 bytes to the to-be-signed element.
  if (asn1_get_tag_der(p, remaining, &cls, &tag_len, &tag) != ASN1_SUCCESS) return std::nullopt;
  int len_len = 0;
  if (asn1_get_length_der(p + tag_len, remaining - tag_len, &len_len) < 0) return std::nullopt;
  p += tag_len + len_len;
  remaining -= tag_len + len_len;
  if (asn1_get_tag_der(p, remaining, &cls, &tag_len, &tag) != ASN1_SUCCESS) return std::nullopt;
  const long body = asn1_get_length_der(p + tag_len, remaining - tag_len, &len_len);
  // The element must end inside the input before it is copied. A header of 30 82 01 F8 gives 1 + 3
  // + 504 = 508 bytes.
  if (body < 0 || tag_len + len_len + body > remaining) return std::nullopt;
  // The tag and length are part of the result, because the signature covers the element's complete
  // encoding as it was received.
  return Bytes(p, p + tag_len + len_len + body);
}

}  // namespace

Result<Certificate> Certificate::parse(ByteView der) {
  Certificate cert;
  gnutls_x509_crt_t raw = nullptr;
  if (gnutls_x509_crt_init(&raw) < 0) return fail(PathFailureKind::BadDer);
  // Ownership passes to the certificate at once, so the early returns below free the handle.
  cert.crt_.reset(raw);
  const gnutls_datum_t datum = datum_of(der);
  if (der.empty() || gnutls_x509_crt_import(raw, &datum, GNUTLS_X509_FMT_DER) < 0) {
    return fail(PathFailureKind::BadDer);
  }
  // The copy must precede read_fields, which cuts the signed bytes out of der_ and not out of the
  // caller's view.
  cert.der_.assign(der.begin(), der.end());
  TAVREN_RETURN_IF_ERROR(cert.read_fields());
  TAVREN_RETURN_IF_ERROR(cert.read_extensions());
  TAVREN_RETURN_IF_ERROR(cert.read_key());
  return cert;
}

Status Certificate::read_fields() {
  gnutls_x509_crt_t crt = crt_.get();
  OwnedDatum subject, issuer;
  if (gnutls_x509_crt_get_raw_dn(crt, subject.out()) < 0 ||
      gnutls_x509_crt_get_raw_issuer_dn(crt, issuer.out()) < 0) {
    return fail(PathFailureKind::BadDer);
  }
  subject_ = subject.bytes();
  issuer_ = issuer.bytes();
  version_ = gnutls_x509_crt_get_version(crt);

  const time_t before = gnutls_x509_crt_get_activation_time(crt);
  const time_t after = gnutls_x509_crt_get_expiration_time(crt);
  // GnuTLS reports an unreadable time as -1, so that value cannot be told from a real date and is
  // refused.
  if (before == static_cast<time_t>(-1) || after == static_cast<time_t>(-1)) {
    return fail(PathFailureKind::BadDerTime);
  }
  not_before_ = before;
  not_after_ = after;

  if (read_text([&](char* b, size_t* s) { return gnutls_x509_crt_get_signature_oid(crt, b, s); },
                signature_oid_) < 0) {
    return fail(PathFailureKind::BadDer);
  }

  size_t size = 0;
  // Asking with no buffer is expected to fail with the short-buffer code and set the size. Any
  // other answer, success included, means there is no signature to read.
  if (gnutls_x509_crt_get_signature(crt, nullptr, &size) != GNUTLS_E_SHORT_MEMORY_BUFFER) {
    return fail(PathFailureKind::BadDer);
  }
  signature_.resize(size);
  if (gnutls_x509_crt_get_signature(crt, reinterpret_cast<char*>(signature_.data()), &size) < 0) {
    return fail(PathFailureKind::BadDer);
  }
  // The second call may report a smaller size, so the vector is cut to what was written.
  signature_.resize(size);

  auto tbs = tbs_of(der_);
  if (!tbs) return fail(PathFailureKind::BadDer);
  tbs_ = std::move(*tbs);
  return success();
}

Status Certificate::read_extensions() {
  gnutls_x509_crt_t crt = crt_.get();
  bool has_eku = false;
  // The extensions are walked by index until the library says there are no more; any other error
  // refuses the certificate.
  for (unsigned i = 0;; ++i) {
    std::string oid;
    unsigned critical = 0;
    const int rc = read_text(
        [&](char* b, size_t* s) {
          return gnutls_x509_crt_get_extension_info(crt, i, b, s, &critical);
        },
        oid);
    if (rc == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) break;
    if (rc < 0) return fail(PathFailureKind::MalformedExtensions);
    if (oid == kExtendedKeyUsage) has_eku = true;
    if (oid == kNameConstraints) has_name_constraints_ = true;
    const bool understood = std::find(kUnderstoodExtensions.begin(), kUnderstoodExtensions.end(),
                                      oid) != kUnderstoodExtensions.end();
    // An unfamiliar critical extension does not fail parsing. It is listed here, and check_form in
    // the path checks turns a non-empty list into a failure.
    if (critical && !understood) unsupported_critical_.push_back(oid);
  }

  unsigned critical = 0, ca = 0;
  // A value still negative after the call means no path length was given, which is kept apart from
  // a limit of 0.
  int path_len = -1;
  const int bc = gnutls_x509_crt_get_basic_constraints(crt, &critical, &ca, &path_len);
  if (bc >= 0) {
    BasicConstraints constraints{ca != 0, std::nullopt};
    if (path_len >= 0) constraints.path_len = static_cast<unsigned>(path_len);
    basic_constraints_ = constraints;
  } else if (bc != GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) {
    return fail(PathFailureKind::ExtensionValueInvalid);
  }

  // An absent extension leaves purposes_ unset, while one without entries gives an empty list.
  // Without this guard both would come out as an empty list, which the path check refuses
  // outright.
  if (has_eku) {
    std::vector<std::string> purposes;
    for (unsigned i = 0;; ++i) {
      std::string oid;
      const int rc = read_text(
          [&](char* b, size_t* s) {
            return gnutls_x509_crt_get_key_purpose_oid(crt, i, b, s, nullptr);
          },
          oid);
      if (rc == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) break;
      if (rc < 0) return fail(PathFailureKind::ExtensionValueInvalid);
      purposes.push_back(std::move(oid));
    }
    purposes_ = std::move(purposes);
  }
  return success();
}

Status Certificate::read_key() {
  gnutls_x509_crt_t crt = crt_.get();
  unsigned bits = 0;
  const int algorithm = gnutls_x509_crt_get_pk_algorithm(crt, &bits);
  key_bits_ = bits;
  if (read_text([&](char* b, size_t* s) { return gnutls_x509_crt_get_pk_oid(crt, b, s); },
                key_oid_) < 0) {
    // An unreadable key identifier is not an error; it is left empty.
    key_oid_.clear();
  }
  switch (algorithm) {
    case GNUTLS_PK_ECDSA: {
      gnutls_ecc_curve_t curve = GNUTLS_ECC_CURVE_INVALID;
      OwnedDatum x, y;
      // Unreadable curve data, or a curve other than these two such as P-521, leaves the kind at
      // Other without failing the parse.
      if (gnutls_x509_crt_get_pk_ecc_raw(crt, &curve, x.out(), y.out()) < 0) break;
      if (curve == GNUTLS_ECC_CURVE_SECP256R1) key_kind_ = KeyKind::EcP256;
      if (curve == GNUTLS_ECC_CURVE_SECP384R1) key_kind_ = KeyKind::EcP384;
      break;
    }
    case GNUTLS_PK_EDDSA_ED25519:
      key_kind_ = KeyKind::Ed25519;
      break;
    case GNUTLS_PK_RSA:
      key_kind_ = KeyKind::Rsa;
      break;
    default:
      break;
  }

  gnutls_pubkey_t raw = nullptr;
  if (gnutls_pubkey_init(&raw) < 0) return fail(PathFailureKind::BadDer);
  PubkeyHandle key(raw);
  OwnedDatum spki;
  // The exported public key serves as identity: the path search compares it, with the subject, to
  // recognise a certificate already on the path.
  if (gnutls_pubkey_import_x509(raw, crt, 0) < 0 ||
      gnutls_pubkey_export2(raw, GNUTLS_X509_FMT_DER, spki.out()) < 0) {
    return fail(PathFailureKind::BadDer);
  }
  spki_ = spki.bytes();
  return success();
}

}  // namespace tavren::trust
