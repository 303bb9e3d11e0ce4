/*
 * Builds the functions that judge a server's certificate, one maker for each of three policies.
 * Each maker prepares its roots or pin once and captures them, and the returned function passes
 * them to the matching check in trust for every certificate. The two that check against roots also
 * read the clock on each call, so a long-lived verifier notices when a certificate expires.
 */
#include "quic/verifiers.hpp"

#include <chrono>
#include <memory>

#include "trust/pin.hpp"
#include "trust/server_checks.hpp"

namespace tavren::quic {
namespace {

// Validity dates are calendar times, so this needs the system clock; a steady clock has no
// relation to the date.
int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CertificateVerifier standard_verifier(trust::RootSet roots) {
  // The roots are held by shared pointer, so copying the function does not copy the set, and they
  // live as long as any copy does.
  auto shared = std::make_shared<const trust::RootSet>(std::move(roots));
  return [shared](trust::ByteView end_entity, std::span<const trust::Der> intermediates,
                  std::string_view server_name) {
    return trust::check_server_certificate(end_entity, intermediates, *shared, server_name,
                                           now_seconds());
  };
}

CertificateVerifier pinned_verifier(std::string pin) {
  // The pin is normalized once, when the verifier is made. Intermediates and server name are
  // unnamed because this policy ignores them.
  return [pin = trust::normalize_pin(pin)](trust::ByteView end_entity, std::span<const trust::Der>,
                                           std::string_view) {
    return trust::check_pinned_certificate(end_entity, pin);
  };
}

Result<CertificateVerifier> relay_verifier(std::span<const trust::Der> roots) {
  // Bad roots are reported here, when the verifier is built, and not at the first connection.
  TAVREN_ASSIGN_OR_RETURN(auto set, trust::relay_root_set(roots));
  auto shared = std::make_shared<const trust::RootSet>(std::move(set));
  return CertificateVerifier([shared](trust::ByteView end_entity,
                                      std::span<const trust::Der> intermediates,
                                      std::string_view server_name) {
    return trust::check_relay_certificate(end_entity, intermediates, *shared, server_name,
                                          now_seconds());
  });
}

}  // namespace tavren::quic
