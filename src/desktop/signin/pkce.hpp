#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"

namespace tavren::desktop::signin {

// The values of one browser sign-in (RFC 7636, S256), each 43 characters of base64url.
struct Pkce {
  std::string verifier;   // 32 random bytes
  std::string challenge;  // the SHA-256 of the verifier's text
  std::string state;      // 32 further random bytes
};

// The text both the launcher and the portal hash before a challenge to make the code the
// user compares: 31 characters and a zero byte. The portal holds the same value.
inline constexpr std::string_view kConfirmationPrefix{"tavren-sign-in-confirmation-v01\0", 32};

// Fresh values from the system random source.
Result<Pkce> new_pkce();
// The challenge of a verifier: base64url of its SHA-256, no padding.
std::string sha256_base64url(std::string_view text);

// "ddd ddd": the first four digest bytes of prefix + challenge, big-endian, modulo 10^6.
std::string confirmation_code(std::string_view challenge);
// The seven-character form of a remainder below 10^6.
std::string format_confirmation_code(std::uint32_t remainder);

// ("port", the port in decimal): how the portal finds its way back to the listener.
std::pair<std::string, std::string> callback_pair(std::uint16_t port);

// The portal's sign-in page for this listener. Nothing needs percent-encoding: the values
// are base64url and digits.
std::string sign_in_url(std::string_view portal, const Pkce& pkce, std::uint16_t port);

}  // namespace tavren::desktop::signin
