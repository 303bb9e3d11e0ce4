#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavren::client {

// An unsigned decimal number as people type it for a setting: an optional leading "+",
// then one or more digits, nothing else, and no overflow. The text is not trimmed.
std::optional<uint32_t> parse_decimal_u32(std::string_view text);
std::optional<uint16_t> parse_decimal_u16(std::string_view text);

}  // namespace tavren::client
