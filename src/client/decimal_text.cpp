/*
 * Parses unsigned decimal text with one optional leading plus; empty text, a lone plus, any other
 * character or a value beyond the target type gives no result.
 */
#include "client/decimal_text.hpp"

#include <limits>

namespace tavren::client {
namespace {

std::optional<uint64_t> parse_bounded(std::string_view text, uint64_t largest) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit value from wrapping. For 16 bits, "65536" passes
    // 6553 and is refused at 65536.
    if (value > largest) return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<uint32_t> parse_decimal_u32(std::string_view text) {
  const auto value = parse_bounded(text, std::numeric_limits<uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

std::optional<uint16_t> parse_decimal_u16(std::string_view text) {
  const auto value = parse_bounded(text, std::numeric_limits<uint16_t>::max());
  if (!value) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

}  // namespace tavren::client
