#pragma once

#include <cstdint>
#include <optional>

#include "trust/certificate.hpp"
#include "trust/path_failure.hpp"

namespace tavren::trust {

// Which signatures a path may use on its certificates.
enum class AlgorithmSet : uint8_t {
  // ECDSA P-256 and P-384 with SHA-256 or SHA-384, and Ed25519.
  Ticket,
  // The same, plus RSA (PKCS #1 v1.5 and PSS, SHA-256 to SHA-512, keys of 2048 bits or more).
  Tls,
};

// Checks that `issuer`'s key made `child`'s signature with an allowed algorithm; the
// failure when it did not.
std::optional<PathFailure> check_signed_by(const Certificate& child, const Certificate& issuer,
                                           AlgorithmSet set);

}  // namespace tavren::trust
