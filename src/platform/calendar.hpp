#pragma once

#include <cstdint>
#include <optional>

namespace tavren::platform {

// A moment in UTC on the proleptic Gregorian calendar, without leap seconds.
struct UtcDateTime {
  int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
  unsigned hour;
  unsigned minute;
  unsigned second;
};

// Any count of seconds since 1970-01-01T00:00:00Z, negative ones before it.
UtcDateTime utc_from_unix_seconds(int64_t seconds);

}  // namespace tavren::platform
