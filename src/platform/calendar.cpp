/*
 * Turns Unix seconds into a UTC date and time: whole days go through the calendar arithmetic, the
 * remainder splits into hours, minutes and seconds.
 */
#include "platform/calendar.hpp"

namespace tavren::platform {
namespace {

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a date, after Howard Hinnant's civil_from_days; exact over
// the whole int64 range of day counts that seconds can give.
CivilDate civil_from_days(int64_t days) {
  // Counts from 0000-03-01, so a leap day comes last in its year. Day 0 becomes 719468: era 4,
  // year of era 369, day of year 306, hence 1970-01-01.
  days += 719468;
  // Rounds down for negative days too, which keeps day_of_era within 0..146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<uint64_t>(days - era * 146097);
  const uint64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const uint64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const uint64_t shifted_month = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month =
      static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const int64_t year = static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

UtcDateTime utc_from_unix_seconds(int64_t seconds) {
  constexpr int64_t kDay = 86400;
  int64_t days = seconds / kDay;
  int64_t rest = seconds % kDay;
  // Division truncates toward zero: -1 second gives day 0, rest -1, corrected to day -1, rest
  // 86399 (23:59:59).
  if (rest < 0) {
    rest += kDay;
    days -= 1;
  }
  const CivilDate date = civil_from_days(days);
  const auto of_day = static_cast<unsigned>(rest);
  return {date.year, date.month, date.day, of_day / 3600, of_day % 3600 / 60, of_day % 60};
}

}  // namespace tavren::platform
