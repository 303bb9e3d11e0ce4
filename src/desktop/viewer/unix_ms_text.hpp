#pragma once

#include <cstdint>
#include <string>

namespace tavren::desktop {

// "2026-12-15 16:13:03 UTC" for a time in milliseconds since 1970, or "<n> ms since the
// epoch" for one the calendar cannot show.
std::string format_unix_ms_utc(std::uint64_t unix_ms);

}  // namespace tavren::desktop
