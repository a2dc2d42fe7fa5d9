/*
 * Converts between spreadsheet serial numbers, whose fraction is the time of day, and Gregorian
 * calendar dates. days_to_civil and date_to_serial count in 400-year eras of 146,097 days starting
 * in March, so February ends each counted year and leap days need no special case. Inputs are
 * clamped first so the arithmetic stays bounded.
 */
#include "model/serial_date.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/numeric.h"

namespace sheets::model {

namespace {

constexpr std::int64_t kSerialDayLimit = 4'000'000;
constexpr std::int64_t kYearLimit = 10'000'000;
// Days from 0000-03-01 to 1970-01-01, and from 0000-03-01 to serial 0 (1899-12-30).
constexpr std::int64_t kCivilEpochShift = 719'468;
constexpr std::int64_t kSerialEpochShift = 693'899;
constexpr std::int64_t kDaysPerEra = 146'097;

}  // namespace

CivilDate days_to_civil(std::int64_t days) {
  // Example: 0 days gives z = 719,468, era 4, day of era 135,080, year of era 369, day of year 306
  // and month index 10, which is 1970-01-01.
  const std::int64_t z = std::clamp(days, -kSerialDayLimit, kSerialDayLimit) + kCivilEpochShift;
  const std::int64_t era = floor_div(z, kDaysPerEra);
  const std::int64_t day_of_era = z - era * kDaysPerEra;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;  // 0 is March
  const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  // Month indexes 10 and 11 (January and February) belong to the next calendar year, hence the +1.
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)};
}

CivilDate serial_to_date(double serial) {
  const std::int64_t day = std::clamp(saturating_to_i64(std::floor(serial)), -kSerialDayLimit, kSerialDayLimit);
  return days_to_civil(day - kUnixEpochSerial);
}

DateTime serial_to_date_time(double serial) {
  // serial - floor(serial) is exact, so the only rounding is the one to seconds. A serial that is
  // not finite leaves a fraction that is not a number, which reads as 0.
  const double day = std::floor(serial);
  std::int64_t seconds = saturating_to_i64(std::round((serial - day) * 86'400.0));
  std::int64_t whole_days = std::clamp(saturating_to_i64(day), -kSerialDayLimit, kSerialDayLimit);
  // A fraction within half a second of 1 rounds to 86,400 seconds. It is carried into the next day
  // so the hour never reads 24.
  if (seconds >= 86'400) {
    seconds = 0;
    whole_days = std::min(whole_days + 1, kSerialDayLimit);
  }
  DateTime out;
  out.days = whole_days;
  out.date = days_to_civil(whole_days - kUnixEpochSerial);
  out.hour = static_cast<std::uint32_t>(seconds / 3600);
  out.minute = static_cast<std::uint32_t>(seconds % 3600 / 60);
  out.second = static_cast<std::uint32_t>(seconds % 60);
  return out;
}

double date_to_serial(std::int64_t year, std::uint32_t month, std::uint32_t day) {
  // January and February count as months 10 and 11 of the previous year, matching days_to_civil.
  const std::int64_t y = std::clamp(year, -kYearLimit, kYearLimit) - (month < 3 ? 1 : 0);
  const std::int64_t m = month;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t year_of_era = y - 400 * era;
  // The day is not checked against the month: 2024-01-32 gives the same serial as 2024-02-01.
  const std::int64_t day_of_year = (153 * (m < 3 ? m + 9 : m - 3) + 2) / 5 + static_cast<std::int64_t>(day) - 1;
  const std::int64_t days = era * kDaysPerEra + 365 * year_of_era + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // Example: 1899-12-30 sums to 693,899 days, which is serial 0. The result is clamped into the
  // 32-bit range.
  const std::int64_t serial = std::clamp<std::int64_t>(days - kSerialEpochShift, std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max());
  return static_cast<double>(serial);
}

}  // namespace sheets::model
