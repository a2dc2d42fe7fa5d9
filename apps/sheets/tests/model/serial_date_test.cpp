/*
 * Checks the conversions between calendar dates and day serials counted from 1899-12-30. It covers
 * exact round trips over fixed cases and over every day of four 146,097-day spans, clamping of
 * out-of-range or non-finite input, and the split of a fractional serial into a day and a time of
 * day. Each table case runs under SCOPED_TRACE so a failure names its case.
 */
#include "model/serial_date.h"

#include <gtest/gtest.h>

#include <limits>

namespace sheets::model {
namespace {

TEST(SerialDate, ConvertsBothWays) {
  struct Case {
    const char* what;
    CivilDate date;
    double serial;
  };
  const Case cases[] = {
      {"serial epoch", {1899, 12, 30}, 0.0},
      {"unix epoch", {1970, 1, 1}, 25569.0},
      {"march", {2024, 3, 5}, 45356.0},
      {"leap day", {2024, 2, 29}, 45351.0},
      {"century non-leap", {1900, 3, 1}, 61.0},
      {"first year", {1, 1, 1}, -693'593.0},
      {"last four-digit year", {9999, 12, 31}, 2'958'465.0},
      {"before year 0", {-44, 3, 15}, -709'956.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(date_to_serial(c.date.year, c.date.month, c.date.day), c.serial);
    EXPECT_EQ(serial_to_date(c.serial), c.date);
    // Adding 0.999 checks that serial_to_date drops the fraction of a day rather than rounding it,
    // so a moment late in the day still maps to that date.
    EXPECT_EQ(serial_to_date(c.serial + 0.999), c.date);
  }
}

TEST(SerialDate, ClampsInsteadOfFailing) {
  // Days past the month's end roll into the next month.
  EXPECT_EQ(date_to_serial(2024, 2, 31), date_to_serial(2024, 3, 2));
  // The roll-over also crosses a year: day 32 of December 2023 lands on 2024-01-01.
  EXPECT_EQ(date_to_serial(2023, 12, 32), date_to_serial(2024, 1, 1));
  // Serials clamp to ±4,000,000 days, years to ±10,000,000, serials to the 32-bit range.
  EXPECT_EQ(serial_to_date(1e300), serial_to_date(4'000'000.0));
  EXPECT_EQ(serial_to_date(-std::numeric_limits<double>::infinity()), days_to_civil(-4'000'000));
  // NaN becomes serial 0, the epoch date 1899-12-30, rather than either clamp bound.
  EXPECT_EQ(serial_to_date(std::numeric_limits<double>::quiet_NaN()), (CivilDate{1899, 12, 30}));
  EXPECT_EQ(days_to_civil(std::numeric_limits<std::int64_t>::min()), days_to_civil(-4'000'000));
  // The expected value is exactly the int32 limit, so the serial saturates instead of wrapping.
  EXPECT_EQ(date_to_serial(std::numeric_limits<std::int64_t>::max(), 1, 1), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(date_to_serial(std::numeric_limits<std::int64_t>::min(), 1, 1), std::numeric_limits<std::int32_t>::min());
}

TEST(SerialDateTime, RoundsOnceSoTheDayAgreesWithTheTime) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double serial;
    DateTime expected;
  };
  // The serial is rounded to the second once and only then split. So 0.4 s before midnight becomes
  // 00:00:00 of day 45357 rather than 23:59:60 of day 45356, while 0.6 s before stays at 23:59:59.
  // For negatives the day is the floor and the time counts forward from it: -0.25 is day -1 plus
  // 0.75 of a day, 18:00.
  const Case cases[] = {
      {"evening", 45356.75, {45356, {2024, 3, 5}, 18, 0, 0}},
      {"a fraction of a second before midnight", 45356.999999, {45357, {2024, 3, 6}, 0, 0, 0}},
      {"0.4 s before midnight rounds up", 45357 - 0.4 / 86400, {45357, {2024, 3, 6}, 0, 0, 0}},
      {"0.6 s before midnight rounds down", 45357 - 0.6 / 86400, {45356, {2024, 3, 5}, 23, 59, 59}},
      {"midnight", 45357.0, {45357, {2024, 3, 6}, 0, 0, 0}},
      {"year's end rolls into the new year", 45657.9999999, {45658, {2025, 1, 1}, 0, 0, 0}},
      {"seconds round into the minute", 59.6 / 86400, {0, {1899, 12, 30}, 0, 1, 0}},
      {"a third of a day", 1.0 / 3.0, {0, {1899, 12, 30}, 8, 0, 0}},
      {"negative: the time counts from the day's midnight", -0.25, {-1, {1899, 12, 29}, 18, 0, 0}},
      {"negative, earlier day", -1.75, {-2, {1899, 12, 28}, 6, 0, 0}},
      {"just before serial 0", -0.0000001, {0, {1899, 12, 30}, 0, 0, 0}},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), {0, {1899, 12, 30}, 0, 0, 0}},
      {"infinity clamps the day", kInf, {4'000'000, serial_to_date(4'000'000.0), 0, 0, 0}},
      {"minus infinity", -kInf, {-4'000'000, serial_to_date(-4'000'000.0), 0, 0, 0}},
      {"a carry at the clamp stays clamped", 4'000'000.9999999, {4'000'000, serial_to_date(4'000'000.0), 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(serial_to_date_time(c.serial), c.expected);
  }
}

TEST(SerialDate, EveryDayOfFourEraSpansRoundTrips) {
  // 146,097 days is one 400-year Gregorian cycle, so two cycles either side of day count 0
  // exercise every leap rule. The test requires that a day count and its serial differ by exactly
  // kUnixEpochSerial.
  for (std::int64_t days = -146'097 * 2; days <= 146'097 * 2; ++days) {
    const CivilDate date = days_to_civil(days);
    ASSERT_EQ(date_to_serial(date.year, date.month, date.day), static_cast<double>(days + kUnixEpochSerial))
        << days;
  }
}

}  // namespace
}  // namespace sheets::model
