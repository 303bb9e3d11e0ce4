#include "desktop/trust/root_certificates.hpp"

#include <fmt/format.h>

#include "client_settings/trust_list.hpp"
#include "desktop/trust/pem_walk.hpp"
#include "platform/calendar.hpp"
#include "platform/clock.hpp"
#include "trust/certificate_summary.hpp"

namespace tavren::desktop::trust {
namespace {

Folded unreadable_certificate() {
  return {"A certificate in it could not be read", "."};
}

Result<FetchedCertificate> accept_root(const std::vector<uint8_t>& der, int64_t now) {
  TAVREN_ASSIGN_OR_RETURN(::tavren::trust::CertificateSummary summary,
                          ::tavren::trust::summarize_certificate(der), unreadable_certificate());
  // Only a certificate whose basic constraints say it is an authority can anchor a deployment.
  if (!summary.authority) {
    return Error(
        fmt::format("{} is not a certificate authority, so it cannot be a deployment's root.",
                    summary.subject));
  }
  const int64_t not_before = summary.not_before;
  const int64_t not_after = summary.not_after;
  const std::string valid_until = rfc3339_utc(not_after);
  if (not_before == -1 || not_after == -1 || now < not_before || now > not_after) {
    return Error(fmt::format("{} is outside its validity period (it ends {}).", summary.subject,
                             valid_until));
  }
  return FetchedCertificate{std::move(summary.subject), client_settings::sha256_hex(der),
                            valid_until, der};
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
