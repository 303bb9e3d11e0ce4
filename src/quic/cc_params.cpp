/*
 * Builds congestion control parameters from named settings, falling back to built-in values. Text
 * is trimmed, parsed as a whole and range checked; a missing, malformed or out-of-range setting
 * silently yields the default, so callers always get usable numbers.
 */
#include "quic/cc_params.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "platform/text.hpp"
#include "quic/number_settings.hpp"

namespace tavren::quic {
namespace {

std::optional<double> parse_float(std::string_view text) {
  // from_chars accepts no leading plus, so "+0.5" is read as "0.5". A second sign keeps the plus
  // in place, and "+-1" then fails.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
    text.remove_prefix(1);
  double value = 0.0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Requiring the end to be reached refuses trailing text such as "1.5x".
  if (ec != std::errc{} || ptr != end || text.empty()) return std::nullopt;
  return value;
}

std::optional<double> float_setting(std::string_view name, const SettingLookup& lookup) {
  const auto text = lookup(name);
  if (!text) return std::nullopt;
  return parse_float(platform::trim_unicode_space(*text));
}

double bdp_multiple(const SettingLookup& lookup, double fallback) {
  const auto value = float_setting("TAVREN_CC_BDP_MULTIPLE", lookup);
  // from_chars also reads "inf" and "nan", so finiteness is tested separately. A multiple of 1 is
  // allowed; 0.9 gives the fallback.
  return value && std::isfinite(*value) && *value >= 1.0 ? *value : fallback;
}

}  // namespace

std::string_view role_name(ControllerRole role) {
  return role == ControllerRole::forwarder ? "forwarder" : "sender";
}

double copa_delta(const SettingLookup& lookup) {
  const auto value = float_setting("TAVREN_CC_COPA_DELTA", lookup);
  // Zero is excluded here, as are negative and non-finite values.
  return value && std::isfinite(*value) && *value > 0.0 ? *value : 0.04;
}

BoundedConfig forwarder_bounds(const SettingLookup& lookup) {
  // The floor is in bytes per second, so 5,000,000 is 40 Mbit/s. Only the multiple can be set from
  // outside; the 250 ms queue target is fixed for this role.
  return BoundedConfig{ControllerRole::forwarder, 5'000'000.0, bdp_multiple(lookup, 2.0), 250};
}

BoundedConfig sender_bounds(const SettingLookup& lookup) {
  uint64_t target = 250;
  if (const auto text = lookup("TAVREN_CC_TARGET_QUEUE_MS")) {
    const auto value = parse_unsigned_decimal(platform::trim_unicode_space(*text));
    // "0" and unparsable text both leave 250 in place; no upper limit is applied here.
    if (value && *value > 0) target = *value;
  }
  return BoundedConfig{ControllerRole::sender, 0.0, bdp_multiple(lookup, 4.0), target};
}

}  // namespace tavren::quic
