/*
 * Reads the wall clock as whole milliseconds since the Unix epoch and formats such a count as a
 * UTC timestamp. utc_timestamp only wraps append_utc_timestamp, which splits the count into whole
 * days, second of day and milliseconds, and turns the days into a Gregorian date with
 * civil_from_days.
 */
#include "base/utc_time.h"

#include <fmt/format.h>

#include <chrono>
#include <iterator>

namespace vemo::base {

uint64_t wall_clock_millis() {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  const auto millis = duration_cast<milliseconds>(since_epoch).count();
  // A clock set before 1970 yields a negative count, which is clamped to 0 rather than wrapping
  // into a huge unsigned value.
  return millis < 0 ? 0 : static_cast<uint64_t>(millis);
}

namespace {

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a civil date, with March-based years and 400-year eras so that the
// leap day is the last day of its year and needs no special case.
CivilDate civil_from_days(int64_t days) {
  // Shifting by 719468 makes 0000-03-01 day zero. Tracing 1970-01-01 (days 0): days 719468, era 4,
  // day_of_era 135080, year_of_era 369, day_of_year 306, month_index 10, day 1, month 1, year 369
  // + 1600 + 1 = 1970.
  days += 719468;
  // Subtracting 146096 first makes the division round down for negative days, so days -1 lands in
  // era -1 and not in era 0.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<uint64_t>(days - era * 146097);
  const uint64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const uint64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March: index 0 is March, 10 is January and 11 is February, and each
  // five-month cycle spans 153 days.
  const uint64_t month_index = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
  // January and February close a March-based year, so they belong to the next civil year.
  const int64_t year = static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::string utc_timestamp(uint64_t millis_since_epoch) {
  std::string out;
  append_utc_timestamp(out, millis_since_epoch);
  return out;
}

void append_utc_timestamp(std::string& out, uint64_t millis_since_epoch) {
  // For example, 1500 ms gives second 1 and millis 500 on day 0, which is written as
  // 1970-01-01T00:00:01.500Z.
  const uint64_t seconds = millis_since_epoch / 1000;
  const uint64_t millis = millis_since_epoch % 1000;
  const uint64_t days = seconds / 86400;
  const uint64_t second_of_day = seconds % 86400;
  const CivilDate date = civil_from_days(static_cast<int64_t>(days));
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", date.year,
                 date.month, date.day, second_of_day / 3600, second_of_day / 60 % 60,
                 second_of_day % 60, millis);
}

}  // namespace vemo::base
