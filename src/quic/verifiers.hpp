#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "quic/certificate_verifier.hpp"
#include "trust/der.hpp"
#include "trust/trust_anchor.hpp"

namespace tavren::quic {

// The standard check: the chain to one of `roots`, valid now, usable for TLS server
// authentication, and naming the server.
CertificateVerifier standard_verifier(trust::RootSet roots);

// Exactly the certificate whose SHA-256 is the pin; nothing else about it counts.
CertificateVerifier pinned_verifier(std::string pin);

// The standard check against every one of `roots`, then the relay purpose. Fails when the
// roots are empty or one of them is not a usable anchor.
Result<CertificateVerifier> relay_verifier(std::span<const trust::Der> roots);

}  // namespace tavren::quic
