/*
 * Decides whether a TLS peer's certificate is acceptable, first by its path to the anchors and
 * then by the name asked for. check_server_certificate parses the end entity once and runs
 * check_path before valid_for_name, so a path failure hides a name mismatch.
 * check_relay_certificate puts that whole check first and then checks the path a second time under
 * the relay policy, turning the outcome into errors with distinct details. No state is kept
 * between calls.
 */
#include "trust/server_checks.hpp"

#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/ip_text.hpp"
#include "trust/certificate.hpp"
#include "trust/native/gnutls_handles.hpp"
#include "trust/path_check.hpp"
#include "trust/path_failure.hpp"

namespace tavren::trust {
namespace {

// The server name as address bytes when it is an IP literal.
std::optional<std::string> ip_literal(const std::string& name) {
  // Big enough for either family. Only the first 4 bytes are returned for IPv4 and all 16 for
  // IPv6, and that length later tells the library which family is meant.
  std::array<uint8_t, 16> bytes{};
  if (platform::parse_ip_text(platform::IpFamily::V4, name, bytes.data())) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), 4);
  }
  if (platform::parse_ip_text(platform::IpFamily::V6, name, bytes.data())) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), 16);
  }
  return std::nullopt;
}

bool has_alt_name_of_type(const Certificate& cert, int wanted) {
  for (unsigned i = 0;; ++i) {
    std::array<char, 512> buffer{};
    // Reset on each round, because the call takes the buffer's capacity in size and overwrites it
    // with the name's length.
    size_t size = buffer.size();
    const int type =
        gnutls_x509_crt_get_subject_alt_name(cert.handle(), i, buffer.data(), &size, nullptr);
    if (type == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) return false;
    if (type == wanted) return true;
  }
}

// Only alternative names count: the library would fall back to the common name when the
// certificate has no name of the asked type.
bool valid_for_name(const Certificate& cert, const std::string& name) {
  // An IP literal is matched only against the certificate's IP entries and does not reach the host
  // name check, so a DNS entry spelling the same digits is no match.
  if (auto ip = ip_literal(name)) {
    return gnutls_x509_crt_check_ip(cert.handle(),
                                    reinterpret_cast<const unsigned char*>(ip->data()),
                                    static_cast<unsigned>(ip->size()), 0) != 0;
  }
  // A certificate with only a common name, or only IP entries, is refused here, before the library
  // could fall back.
  if (!has_alt_name_of_type(cert, GNUTLS_SAN_DNSNAME)) return false;
  return gnutls_x509_crt_check_hostname2(cert.handle(), name.c_str(), 0) != 0;
}

}  // namespace

Status check_server_certificate(ByteView end_entity, std::span<const Der> intermediates,
                                const RootSet& anchors, std::string_view server_name, int64_t now) {
  // Read once for both the path and the name: reading a certificate takes about half as
  // long as checking its signature.
  TAVREN_ASSIGN_OR_RETURN(const Certificate cert, Certificate::parse(end_entity));
  if (auto path = check_path(cert, intermediates, anchors, now, server_auth_policy()); !path) {
    return path;
  }
  if (!valid_for_name(cert, std::string(server_name))) {
    return path_error(PathFailureKind::CertNotValidForName);
  }
  return success();
}

Status relay_purpose_check(ByteView end_entity, std::span<const Der> intermediates,
                           const RootSet& anchors, int64_t now) {
  return check_path(end_entity, intermediates, anchors, now, relay_purpose_policy());
}

Status check_relay_certificate(ByteView end_entity, std::span<const Der> intermediates,
                               const RootSet& anchors, std::string_view server_name, int64_t now) {
  if (auto standard =
          check_server_certificate(end_entity, intermediates, anchors, server_name, now);
      !standard) {
    return standard;
  }
  if (!Certificate::parse(end_entity)) {
    return Error::with(InvalidCertificate{InvalidCertificate::Kind::BadEncoding},
                       "invalid peer certificate: bad encoding");
  }
  auto purpose = relay_purpose_check(end_entity, intermediates, anchors, now);
  if (purpose) return success();
  // The detail's type steers the outcome: a missing purpose becomes InvalidCertificate, another
  // PathFailure stays the detail under a new text, and an error without one is folded under the
  // same prefix.
  const auto* failure = purpose.error().find<PathFailure>();
  if (failure && failure->is_missing_purpose()) {
    return Error::with(InvalidCertificate{InvalidCertificate::Kind::InvalidPurpose},
                       "invalid peer certificate: the certificate is not valid for the relay "
                       "purpose");
  }
  constexpr std::string_view kPurposeFailed = "the relay's certificate failed its purpose check";
  // The failure's own name stands for whatever context the check put around it.
  if (failure) return Error::with(*failure, fmt::format("{}: {}", kPurposeFailed, failure->text()));
  return std::move(purpose).error().fold(std::string(kPurposeFailed));
}

}  // namespace tavren::trust
