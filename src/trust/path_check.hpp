#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/error.hpp"
#include "trust/certificate.hpp"
#include "trust/der.hpp"
#include "trust/signature_algorithms.hpp"
#include "trust/trust_anchor.hpp"

namespace tavren::trust {

// Where the required purpose must stand on a path.
enum class EkuRule : uint8_t {
  // Every certificate below the anchor carries the extension and lists the purpose.
  WholePath,
  // The end entity carries the extension and lists the purpose; an issuer that carries
  // the extension lists it too.
  EndEntity,
  // Every certificate that carries the extension lists the purpose.
  IfPresent,
};

struct PathPolicy {
  std::string required_purpose;  // dotted object identifier
  EkuRule rule;
  AlgorithmSet algorithms;
};

// The ticket signer's path: the ticket-signing purpose on every certificate below the
// anchor, ticket signature algorithms only.
PathPolicy ticket_signing_policy();
// A TLS server's path (the name is checked separately).
PathPolicy server_auth_policy();
// The relay purpose on the relay's own certificate.
PathPolicy relay_purpose_policy();

// Checks that `end_entity` chains through some of `intermediates` (any order) to one of
// `anchors`, valid at `now` (Unix seconds), as `policy` asks. There is no revocation
// check and no name check. A failure carries the PathFailure that names it, and its text
// is the failure's name followed by its values.
Status check_path(ByteView end_entity, std::span<const Der> intermediates, const RootSet& anchors,
                  int64_t now, const PathPolicy& policy);
// The same for an end entity already read, so that a caller with further checks of it
// reads it once.
Status check_path(const Certificate& end_entity, std::span<const Der> intermediates,
                  const RootSet& anchors, int64_t now, const PathPolicy& policy);

}  // namespace tavren::trust
