/*
 * Reads a DER certificate just far enough to show it to a person: subject, authority flag and
 * dates. It keeps no library handle after returning, and failures carry GnuTLS's own text instead
 * of a path failure kind.
 */
#include "trust/certificate_summary.hpp"

#include "trust/native/gnutls_handles.hpp"
#include "trust/native/subject_text.hpp"

namespace tavren::trust {
namespace {

Result<CrtHandle> parse_der(ByteView der) {
  gnutls_x509_crt_t raw = nullptr;
  if (const int rc = gnutls_x509_crt_init(&raw); rc < 0) return Error(gnutls_error_text(rc));
  // Owned before the import, so a failed import still frees the structure.
  CrtHandle crt(raw);
  const gnutls_datum_t datum = datum_of(der);
  if (const int rc = gnutls_x509_crt_import(crt.get(), &datum, GNUTLS_X509_FMT_DER); rc < 0) {
    return Error(gnutls_error_text(rc));
  }
  return crt;
}

bool is_authority(gnutls_x509_crt_t crt) {
  unsigned critical = 0;
  unsigned ca = 0;
  int path_length = 0;
  // A missing or unreadable extension counts as no authority, the same as one that says false.
  return gnutls_x509_crt_get_basic_constraints(crt, &critical, &ca, &path_length) >= 0 && ca != 0;
}

}  // namespace

Result<CertificateSummary> summarize_certificate(ByteView der) {
  TAVREN_ASSIGN_OR_RETURN(CrtHandle crt, parse_der(der));
  TAVREN_ASSIGN_OR_RETURN(std::string subject, subject_text(crt.get()));
  return CertificateSummary{std::move(subject), is_authority(crt.get()),
                            gnutls_x509_crt_get_activation_time(crt.get()),
                            gnutls_x509_crt_get_expiration_time(crt.get())};
}

}  // namespace tavren::trust
