// Serial dates: days since 1899-12-30 (serial 0) in the proleptic Gregorian calendar, with the time
// of day as the fraction (0.5 is noon). 1970-01-01 is serial 25569.
//
// Conversions clamp instead of failing: serials to ±4,000,000 days, years to ±10,000,000. Days are
// not checked against the month's length, so date_to_serial(2024, 2, 31) is the serial of
// 2024-03-02.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sheets::model {

inline constexpr std::int64_t kUnixEpochSerial = 25'569;

inline constexpr std::array<std::string_view, 12> kMonthAbbreviations{
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct CivilDate {
  std::int64_t year = 0;
  std::uint32_t month = 1;  // 1..12
  std::uint32_t day = 1;    // 1..31

  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Days since 1970-01-01 (clamped to ±4,000,000) to a civil date.
CivilDate days_to_civil(std::int64_t days);

// The date part of a serial: floor(serial), clamped, to a civil date. Not-a-number reads as 0.
CivilDate serial_to_date(double serial);

// A serial as the date and the time of day that a clock shows for it.
struct DateTime {
  std::int64_t days = 0;  // whole days since serial 0, clamped to ±4,000,000
  CivilDate date;
  std::uint32_t hour = 0;    // 0..23
  std::uint32_t minute = 0;  // 0..59
  std::uint32_t second = 0;  // 0..59

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The serial rounded once to the nearest whole second (halves later), then split into its date and
// time of day, so that the two always name the same instant: 45356.999999 is 2024-03-06 00:00:00,
// not the 5th. The time counts forward from the day's midnight, for negative serials too (-0.25 is
// 1899-12-29 18:00:00). The date is clamped as in `serial_to_date`; a serial that is not finite
// has the time 00:00:00.
DateTime serial_to_date_time(double serial);

// The serial of a civil date, a whole number saturated to the signed 32-bit range. The month is
// expected in 1..12; callers check it.
double date_to_serial(std::int64_t year, std::uint32_t month, std::uint32_t day);

}  // namespace sheets::model
