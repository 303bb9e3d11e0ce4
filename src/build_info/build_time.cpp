#include <fmt/format.h>

#include "build_info/build_info.hpp"
#include "platform/calendar.hpp"

namespace tavren::build_info {
namespace {

// The calendar's years; a time outside them has no date text.
constexpr int64_t kFirstYear = -262144;
constexpr int64_t kLastYear = 262143;

// Four digits within 0..9999; outside them a sign goes first, as ISO 8601 writes it.
std::string year_text(int64_t year) {
  if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
  return fmt::format("{}{:04}", year < 0 ? '-' : '+', year < 0 ? -year : year);
}

}  // namespace

std::optional<std::string> format_build_time(int64_t seconds) {
  if (seconds == 0) return std::nullopt;
  const platform::UtcDateTime t = platform::utc_from_unix_seconds(seconds);
  if (t.year < kFirstYear || t.year > kLastYear) return std::nullopt;
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year_text(t.year), t.month, t.day, t.hour,
                     t.minute, t.second);
}

}  // namespace tavren::build_info
