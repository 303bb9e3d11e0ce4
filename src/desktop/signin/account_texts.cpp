/*
 * Builds two short texts for the sign-in's messages: the portal's name without its scheme, and the
 * time left until an end.
 */
#include "desktop/signin/account_texts.hpp"

#include <fmt/format.h>

namespace tavren::desktop::signin {

std::string portal_label(std::string_view portal) {
  constexpr std::string_view kScheme = "https://";
  while (portal.starts_with(kScheme))
    portal.remove_prefix(kScheme.size());
  return std::string(portal);
}

std::optional<std::string> remaining_time_text(std::optional<std::uint64_t> ends_unix_ms,
                                               std::uint64_t now_unix_ms) {
  if (!ends_unix_ms) return std::nullopt;
  // An end already past counts as 0 left, which keeps the unsigned subtraction from wrapping.
  const std::uint64_t left = *ends_unix_ms > now_unix_ms ? *ends_unix_ms - now_unix_ms : 0;
  const std::uint64_t hours = left / 3'600'000;
  // Both divisions round down: 5,430,000 ms left gives 1 hour and 90 % 60 = 30 minutes.
  const std::uint64_t minutes = (left / 60'000) % 60;
  if (hours > 0) {
    return minutes == 0 ? fmt::format("{} h", hours) : fmt::format("{} h {} min", hours, minutes);
  }
  return minutes == 0 ? std::string("less than a minute") : fmt::format("{} min", minutes);
}

}  // namespace tavren::desktop::signin
