#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavren::platform {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(std::span<const uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// Two lower-case hexadecimal digits per byte, most significant first.
std::string lower_hex(std::span<const uint8_t> bytes);

}  // namespace tavren::platform
