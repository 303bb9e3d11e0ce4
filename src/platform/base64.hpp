#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavren::platform {

// Standard base64 (RFC 4648, "+" and "/") with "=" padding.
std::string base64_encode(std::span<const uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Strict: only the canonical encoding of some bytes decodes. White space, characters
// outside the alphabet, misplaced or missing padding and non-zero leftover bits fail.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

// URL-safe base64 ("-" and "_") without padding.
std::string base64url_encode(std::span<const uint8_t> bytes);
std::string base64url_encode(std::string_view bytes);

// Strict in the same way; "=" is never accepted.
std::optional<std::vector<uint8_t>> base64url_decode(std::string_view text);

}  // namespace tavren::platform
