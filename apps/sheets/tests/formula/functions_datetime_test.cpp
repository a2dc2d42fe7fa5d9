/*
 * Checks the date and time functions against serial day numbers. The expected values put 1 January
 * 1970 at 25569 and count whole days from there, with the time of day as the fraction. DATE and
 * TIME cases cover carrying out-of-range parts and bad arguments. The part functions are checked
 * for rounding near midnight and for negative serials. TODAY and NOW run against a fixed instant
 * passed to formula_value, under several TZ settings that ZoneGuard sets and restores.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "formula/time_parts.h"
#include "function_cases.h"

namespace sheets::formula::testing {
namespace {

using model::FormulaError;

TEST(DatetimeFunctions, DateAndTime) {
  // Out-of-range parts carry. Month 14 of 2024 is February 2025, and month 0 is December 2023. Day
  // 0 of March 2024 is 45356 - 5 = 45351, the last day of February, and 31 February is two days
  // later, 45353. DATE returns #VALUE! for text or error parts, while TIME counts them as 0. TIME
  // wraps modulo one day, and a huge day count saturates at 2147483647 days.
  expect_formulas({{"A1", "x"}}, {
      {"date", "DATE(2024, 1, 1)", num(45292)},
      {"date in march", "DATE(2024, 3, 5)", num(45356)},
      {"month past December", "DATE(2024, 14, 1)", num(45689)},
      {"month 0", "DATE(2024, 0, 1)", num(45261)},
      {"negative month", "DATE(2024, -13, 1)", num(44866)},
      {"day 0", "DATE(2024, 3, 0)", num(45351)},
      {"day past the month", "DATE(2024, 2, 31)", num(45353)},
      {"1900 is ordinary", "DATE(1900, 1, 1)", num(2)},
      {"epoch", "DATE(1970, 1, 1)", num(25569)},
      {"two-digit year is literal", "DATE(24, 1, 1)", num(-685193)},
      {"arguments truncated", "DATE(2024.9, 1.9, 1.9)", num(45292)},
      {"huge day saturates", "DATE(2024, 1, 1E300) - DATE(2024, 1, 1)", num(2147483647)},
      {"too few", "DATE(2024, 1)", err(FormulaError::Error)},
      {"text part", "DATE(2024, A1, 1)", err(FormulaError::Value)},
      {"error part", "DATE(2024, 1/0, 1)", err(FormulaError::Value)},
      {"noon", "TIME(12, 0, 0)", num(0.5)},
      {"a whole day wraps", "TIME(24, 0, 0)", num(0)},
      {"negative wraps", "TIME(-1, 0, 0)", num(23.0 / 24.0)},
      {"minutes carry", "TIME(0, 90, 0)", num(1.5 / 24.0)},
      {"fractions kept", "TIME(1.5, 0, 0)", num(1.5 / 24.0)},
      {"text counts as 0", "TIME(A1)", num(0)},
      {"error counts as 0", "TIME(1/0, 30)", num(30.0 / 1440.0)},
      {"time too few", "TIME()", err(FormulaError::Error)},
  });
}

TEST(DatetimeFunctions, Parts) {
  // Serials are rounded to the nearest second before they are split. 59.6 seconds becomes 0:01:00.
  // 45356.999999 is 0.0864 s before midnight and reads as the next day, while 45356.99999 is 0.864
  // s before it and stays at 23:59:59. Negative serials count from the day's floor, so -0.25 is
  // 18:00 on the day before serial 0. WEEKDAY types number days from Sunday=1, from Monday=1, or
  // from Monday=0. Unknown or error types fall back to the first numbering.
  expect_formulas({{"A1", "x"}}, {
      {"year", "YEAR(45356)", num(2024)},
      {"month", "MONTH(45356)", num(3)},
      {"day", "DAY(45356)", num(5)},
      {"year of empty", "YEAR(Z9)", num(1899)},
      {"day of negative fraction", "DAY(-0.5)", num(29)},
      {"year of text", "YEAR(A1)", err(FormulaError::Value)},
      {"year of error", "YEAR(1/0)", err(FormulaError::DivZero)},
      {"year too few", "YEAR()", err(FormulaError::Error)},
      {"hour", "HOUR(0.75)", num(18)},
      {"minute", "MINUTE(0.5 + 1/1440)", num(1)},
      {"seconds round into the minute", "SECOND(59.6/86400)", num(0)},
      {"rounded minute", "MINUTE(59.6/86400)", num(1)},
      {"hour of negative counts from the day's midnight", "HOUR(-0.25)", num(18)},
      {"a second before midnight", "SECOND(45356.99999)", num(59)},
      {"day just before midnight is the next day", "DAY(45356.999999)", num(6)},
      {"hour just before midnight", "HOUR(45356.999999)", num(0)},
      {"weekday just before midnight", "WEEKDAY(45356.999999)", num(4)},
      {"full day rounds to midnight", "HOUR(0.999999999)", num(0)},
      {"hour of text", "HOUR(A1)", err(FormulaError::Value)},
      {"second too few", "SECOND()", err(FormulaError::Error)},
      {"weekday", "WEEKDAY(45356)", num(3)},
      {"weekday type 2", "WEEKDAY(45356, 2)", num(2)},
      {"weekday type 3", "WEEKDAY(45356, 3)", num(1)},
      {"sunday", "WEEKDAY(45354)", num(1)},
      {"sunday type 2", "WEEKDAY(45354, 2)", num(7)},
      {"sunday type 3", "WEEKDAY(45354, 3)", num(6)},
      {"no argument is serial 0", "WEEKDAY()", num(7)},
      {"unknown type", "WEEKDAY(45356, 11)", num(3)},
      {"error type ignored", "WEEKDAY(45356, 1/0)", num(3)},
      {"weekday of error", "WEEKDAY(1/0)", err(FormulaError::DivZero)},
      {"weekday of text", "WEEKDAY(A1)", err(FormulaError::Value)},
  });
}

// Huge serials are clamped, so 1e300 reads as the same weekday as 4,000,000.
TEST(TimeParts, WeekdayClamps) { EXPECT_EQ(weekday_of_serial(1e300), weekday_of_serial(4'000'000)); }

// Sets TZ for one test and puts back what was there.
class ZoneGuard {
 public:
  // An empty old_ records that TZ was unset, so the destructor can unset it again instead of
  // setting some value.
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
      old_ = old;
    }
    setenv("TZ", zone, 1);
    // tzset makes the C library's local-time conversions pick up the new TZ value.
    tzset();
  }
  ~ZoneGuard() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Copying is disabled so that only one object restores the saved TZ.
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(DatetimeFunctions, TodayAndNowUseLocalTime) {
  // 2024-03-15 23:30:00.25 UTC: already the 16th nine hours east, still the 15th five hours west.
  const auto instant = EvalClock::time_point{std::chrono::seconds{1'710'545'400}} + std::chrono::milliseconds{250};
  const double utc_day = 45366.0;
  const double seconds = 23.5 * 3600 + 0.25;
  struct Case {
    const char* zone;
    double today;
    double now;
  };
  // POSIX TZ offsets have the opposite sign, so XST-9 is nine hours east. There 23:30 UTC plus 9
  // hours is 08:30 on the next day, i.e. seconds minus 15 hours past that day's midnight.
  const Case cases[] = {
      {"UTC0", utc_day, utc_day + seconds / 86400},
      {"XST-9", utc_day + 1, utc_day + 1 + (seconds - 15 * 3600) / 86400},
      {"YST5", utc_day, utc_day + (seconds - 5 * 3600) / 86400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    const ZoneGuard zone(c.zone);
    EXPECT_EQ(formula_value("TODAY()", {}, instant), num(c.today));
    // NOW ignores its argument, so the error in 1/0 does not surface.
    const CellValue now = formula_value("NOW(1/0)", {}, instant);
    ASSERT_TRUE(std::holds_alternative<double>(now));
    EXPECT_NEAR(std::get<double>(now), c.now, 1e-9);
    // In every zone, the date part of NOW must equal TODAY for the same instant.
    EXPECT_EQ(formula_value("INT(NOW())=TODAY()", {}, instant), CellValue{true});
  }
  const ZoneGuard zone("UTC0");
  // One day before 1970 still yields 25569, so instants before the epoch are not counted back.
  EXPECT_EQ(formula_value("NOW()", {}, EvalClock::time_point{std::chrono::seconds{-86400}}), num(25569));
}

}  // namespace
}  // namespace sheets::formula::testing
