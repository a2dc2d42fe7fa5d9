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
    EXPECT_EQ(serial_to_date(c.serial + 0.999), c.date);
  }
}

TEST(SerialDate, ClampsInsteadOfFailing) {
  // Days past the month's end roll into the next month.
  EXPECT_EQ(date_to_serial(2024, 2, 31), date_to_serial(2024, 3, 2));
  EXPECT_EQ(date_to_serial(2023, 12, 32), date_to_serial(2024, 1, 1));
  // Serials clamp to ±4,000,000 days, years to ±10,000,000, serials to the 32-bit range.
  EXPECT_EQ(serial_to_date(1e300), serial_to_date(4'000'000.0));
  EXPECT_EQ(serial_to_date(-std::numeric_limits<double>::infinity()), days_to_civil(-4'000'000));
  EXPECT_EQ(serial_to_date(std::numeric_limits<double>::quiet_NaN()), (CivilDate{1899, 12, 30}));
  EXPECT_EQ(days_to_civil(std::numeric_limits<std::int64_t>::min()), days_to_civil(-4'000'000));
  EXPECT_EQ(date_to_serial(std::numeric_limits<std::int64_t>::max(), 1, 1), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(date_to_serial(std::numeric_limits<std::int64_t>::min(), 1, 1), std::numeric_limits<std::int32_t>::min());
}

TEST(SerialDate, EveryDayOfFourEraSpansRoundTrips) {
  for (std::int64_t days = -146'097 * 2; days <= 146'097 * 2; ++days) {
    const CivilDate date = days_to_civil(days);
    ASSERT_EQ(date_to_serial(date.year, date.month, date.day), static_cast<double>(days + kUnixEpochSerial))
        << days;
  }
}

}  // namespace
}  // namespace sheets::model
