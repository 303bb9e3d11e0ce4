#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tavren::trust {

// The deployment's private extended-key-usage purposes, under the arc 1.3.6.1.4.1.57264.1.
// Whatever issues deployment certificates must use these same values.

// Marks a certificate (and every intermediate above it) as allowed to sign tickets.
inline constexpr std::string_view kTicketSigningPurpose = "1.3.6.1.4.1.57264.1.1";
// Marks a certificate as a relay server of the deployment.
inline constexpr std::string_view kRelayPurpose = "1.3.6.1.4.1.57264.1.2";

// The DER contents (no tag, no length) of the two identifiers.
inline constexpr std::array<uint8_t, 10> kTicketSigningPurposeDer = {0x2b, 0x06, 0x01, 0x04, 0x01,
                                                                     0x83, 0xbf, 0x30, 0x01, 0x01};
inline constexpr std::array<uint8_t, 10> kRelayPurposeDer = {0x2b, 0x06, 0x01, 0x04, 0x01,
                                                             0x83, 0xbf, 0x30, 0x01, 0x02};

// The standard TLS server purpose.
inline constexpr std::string_view kServerAuthPurpose = "1.3.6.1.5.5.7.3.1";

}  // namespace tavren::trust
