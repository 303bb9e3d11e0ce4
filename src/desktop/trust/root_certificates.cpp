#include "desktop/trust/root_certificates.hpp"

#include <fmt/format.h>

#include "client_settings/trust_list.hpp"
#include "desktop/trust/pem_walk.hpp"
#include "desktop/trust/subject_text.hpp"
#include "platform/calendar.hpp"
#include "platform/clock.hpp"
#include "trust/gnutls_handles.hpp"

namespace tavren::desktop::trust {
namespace {

using ::tavren::trust::CrtHandle;
using ::tavren::trust::datum_of;
using ::tavren::trust::gnutls_error_text;

Result<CrtHandle> parse_der(const std::vector<uint8_t>& der) {
  gnutls_x509_crt_t raw = nullptr;
  if (const int rc = gnutls_x509_crt_init(&raw); rc < 0) return Error(gnutls_error_text(rc));
  CrtHandle crt(raw);
  const gnutls_datum_t datum = datum_of(der);
  if (const int rc = gnutls_x509_crt_import(crt.get(), &datum, GNUTLS_X509_FMT_DER); rc < 0) {
    return Error(gnutls_error_text(rc));
  }
  return crt;
}

// Only a certificate whose basic constraints say it is an authority can anchor a deployment.
bool is_authority(gnutls_x509_crt_t crt) {
  unsigned critical = 0;
  unsigned ca = 0;
  int path_length = 0;
  return gnutls_x509_crt_get_basic_constraints(crt, &critical, &ca, &path_length) >= 0 && ca != 0;
}

Folded unreadable_certificate() {
  return {"A certificate in it could not be read", "."};
}

Result<FetchedCertificate> accept_root(const std::vector<uint8_t>& der, int64_t now) {
  TAVREN_ASSIGN_OR_RETURN(CrtHandle crt, parse_der(der), unreadable_certificate());
  TAVREN_ASSIGN_OR_RETURN(std::string subject, subject_text(crt.get()), unreadable_certificate());
  if (!is_authority(crt.get())) {
    return Error(fmt::format(
        "{} is not a certificate authority, so it cannot be a deployment's root.", subject));
  }
  const int64_t not_before = gnutls_x509_crt_get_activation_time(crt.get());
  const int64_t not_after = gnutls_x509_crt_get_expiration_time(crt.get());
  const std::string valid_until = rfc3339_utc(not_after);
  if (not_before == -1 || not_after == -1 || now < not_before || now > not_after) {
    return Error(
        fmt::format("{} is outside its validity period (it ends {}).", subject, valid_until));
  }
  return FetchedCertificate{std::move(subject), client_settings::sha256_hex(der), valid_until, der};
}

}  // namespace

std::string rfc3339_utc(int64_t unix_seconds) {
  const platform::UtcDateTime t = platform::utc_from_unix_seconds(unix_seconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.year, t.month, t.day, t.hour,
                     t.minute, t.second);
}

Result<std::vector<FetchedCertificate>> read_root_certificates(std::string_view text,
                                                               int64_t now_unix_seconds) {
  TAVREN_ASSIGN_OR_RETURN(const std::vector<PemBlock> blocks, walk_pem_blocks(text),
                          Folded{"That is not a certificate file", "."});
  std::vector<FetchedCertificate> certificates;
  for (const PemBlock& block : blocks) {
    if (block.label != "CERTIFICATE") continue;
    TAVREN_ASSIGN_OR_RETURN(FetchedCertificate certificate,
                            accept_root(block.contents, now_unix_seconds));
    certificates.push_back(std::move(certificate));
  }
  if (certificates.empty()) return Error("There is no certificate in it.");
  return certificates;
}

Result<std::vector<FetchedCertificate>> read_root_certificates(std::string_view text) {
  return read_root_certificates(text, platform::unix_seconds(std::chrono::system_clock::now()));
}

}  // namespace tavren::desktop::trust
