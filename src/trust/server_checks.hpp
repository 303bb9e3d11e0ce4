#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/error.hpp"
#include "trust/der.hpp"
#include "trust/trust_anchor.hpp"

namespace tavren::trust {

// The kinds of invalid certificate that the TLS layer reports as its own alerts.
struct InvalidCertificate {
  enum class Kind : uint8_t { BadEncoding, InvalidPurpose };
  Kind kind;
};

// The standard server check: the path to `anchors` at `now` (server authentication
// purpose wherever a certificate states its purposes, the TLS signature algorithms), then
// `server_name` (a DNS name or an IP literal) against the end entity's alternative names;
// the common name does not count. Failures carry their PathFailure
// (CertNotValidForName for the name).
Status check_server_certificate(ByteView end_entity, std::span<const Der> intermediates,
                                const RootSet& anchors, std::string_view server_name, int64_t now);

// The path again, requiring the relay purpose on the end entity.
Status relay_purpose_check(ByteView end_entity, std::span<const Der> intermediates,
                           const RootSet& anchors, int64_t now);

// A relay's certificate: the standard check (its failure unchanged), then the relay
// purpose. A missing purpose, or an end entity that cannot be read, is an
// InvalidCertificate; another failure of the purpose check is "the relay's certificate
// failed its purpose check: " and the failure's text.
Status check_relay_certificate(ByteView end_entity, std::span<const Der> intermediates,
                               const RootSet& anchors, std::string_view server_name, int64_t now);

}  // namespace tavren::trust
