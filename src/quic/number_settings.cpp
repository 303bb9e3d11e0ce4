/*
 * Reads positive numbers from named settings and falls back when the text is missing or unusable.
 * env_duration_ms builds on env_u64, which trims the text and passes it to the strict parser.
 */
#include "quic/number_settings.hpp"

#include <limits>

#include "platform/text.hpp"

namespace tavren::quic {

std::optional<uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Checked after the sign is removed, so a lone "+" is refused like empty text.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so the next step cannot wrap. For the digit 5 the limit is
    // 1844674407370955161, which gives exactly 2^64 - 1; for the digit 6 it is one lower.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

uint64_t env_u64(std::string_view name, uint64_t fallback, const SettingLookup& lookup) {
  const auto text = lookup(name);
  if (!text) return fallback;
  const auto value = parse_unsigned_decimal(platform::trim_unicode_space(*text));
  if (!value || *value == 0) return fallback;
  return *value;
}

// The units differ: a fallback of 5 means 5000 ms, while the setting "5" means 5 ms.
std::chrono::milliseconds env_duration_ms(std::string_view name, uint64_t fallback_seconds,
                                          const SettingLookup& lookup) {
  // Seconds as milliseconds cannot overflow for the small defaults used here.
  const uint64_t millis = env_u64(name, fallback_seconds * 1000, lookup);
  // A count above the representable range is kept at the largest duration.
  constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return std::chrono::milliseconds{static_cast<int64_t>(millis > largest ? largest : millis)};
}

}  // namespace tavren::quic
