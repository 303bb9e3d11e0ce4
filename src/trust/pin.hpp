#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "trust/der.hpp"

namespace tavren::trust {

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string certificate_sha256_hex(ByteView der);

// A pin as it is compared: ASCII letters and digits only, letters lower-cased, so that
// "AB:CD:..." matches "abcd...".
std::string normalize_pin(std::string_view pin);

// The presented certificate's digest, when it did not match the pin.
struct PinMismatch {
  std::string presented;
};

// Accepts exactly the certificate whose SHA-256 is `pin` (normalised here); nothing else
// about the certificate is looked at. The comparison takes the same time wherever the
// digests differ.
Status check_pinned_certificate(ByteView end_entity, std::string_view pin);

}  // namespace tavren::trust
