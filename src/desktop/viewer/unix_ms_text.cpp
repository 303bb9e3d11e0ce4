#include "desktop/viewer/unix_ms_text.hpp"

#include <fmt/format.h>

#include "platform/calendar.hpp"

namespace tavren::desktop {
namespace {

// The latest time written as a date; later ones are written as a count.
constexpr std::uint64_t kLastShownMs = 185'480'451'503'999'999;

}  // namespace

std::string format_unix_ms_utc(std::uint64_t unix_ms) {
  if (unix_ms > kLastShownMs) return fmt::format("{} ms since the epoch", unix_ms);
  const auto t = platform::utc_from_unix_seconds(static_cast<std::int64_t>(unix_ms / 1000));
  return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02} UTC", t.year, t.month, t.day, t.hour,
                     t.minute, t.second);
}

}  // namespace tavren::desktop
