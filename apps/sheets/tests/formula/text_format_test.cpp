/*
 * Checks text_with_format against tables of format strings and serial numbers, covering date and
 * time codes, the single rounding that date and time share, numeric patterns, and the length cap
 * of text_with_format_capped. Serial numbers count days: 0 is 1899-12-30 and the fraction is the
 * time of day. Each row carries a label. SCOPED_TRACE attaches that label to any failing
 * expectation, so one loop per table can report which row broke.
 */
#include "formula/text_format.h"

#include <gtest/gtest.h>

#include <string>

namespace sheets::formula {
namespace {

// One table row holds the failure label, the format, the value, and the exact text expected back.
struct FormatCase {
  const char* what;
  const char* format;
  double number;
  const char* expected;
};

TEST(TextWithFormat, DateAndTimeCodes) {
  constexpr double kEvening = 45356.75;  // 2024-03-05 18:00
  // Three rows need tracing. 0.999999 of a day is 86,399.91 seconds, which rounds to 86,400, so
  // h:mm:ss wraps to 0:00:00. The format dddd reads as two dd codes, giving 0505. Once any d
  // appears, even "0.0 days" is a date format, so only the d is replaced and the rest is copied.
  const FormatCase cases[] = {
      {"iso date", "yyyy-mm-dd", kEvening, "2024-03-05"},
      {"day first", "dd/mm/yyyy", kEvening, "05/03/2024"},
      {"codes ignore case", "YYYY-MM-DD", kEvening, "2024-03-05"},
      {"mm after an hour is the minute", "hh:mm", kEvening, "18:00"},
      {"twelve-hour clock", "h:mm AM/PM", kEvening, "6:00 PM"},
      {"month names", "mmmm d, yyyy", kEvening, "March 5, 2024"},
      {"short month and year", "mmm yy", kEvening, "Mar 24"},
      {"date and time", "yyyy-mm-dd hh:mm:ss", kEvening, "2024-03-05 18:00:00"},
      {"unpadded day and month", "d-m", kEvening, "5-3"},
      {"noon", "hh:mm", 0.5, "12:00"},
      {"seconds rounding up to a whole day", "h:mm:ss", 0.999999, "0:00:00"},
      {"midnight on a twelve-hour clock", "hh am/pm", 0, "12 AM"},
      {"no weekday names: dddd is two day codes", "dddd", 45356, "0505"},
      {"a d makes any format a date format", "0.0 days", 45356, "0.0 5ays"},
      {"literal letters come out lower-cased", "Week YYYY", 45356, "week 2024"},
      {"non-ASCII literals are copied", "yyyy\u5e74m\u6708", 45356, "2024\u5e743\u6708"},
      {"the serial origin", "yyyy-mm-dd", 0, "1899-12-30"},
      {"a colon makes m the minute", "h:m", 0.5 + 7.0 / 1440, "12:7"},
      {"m after a date code is the month", "d m", 45356, "5 3"},
      {"seconds", "hh:mm:ss", 59.0 / 86400, "00:00:59"},
      {"seconds alone make a numeric pattern", "ss", 59.0 / 86400, "0"},
  };
  // SCOPED_TRACE lasts until the end of each iteration, so a failure names only the row that
  // produced it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text_with_format(c.format, c.number), c.expected);
  }
}

// Date and time come from one rounding to whole seconds, so a carry past midnight also moves the
// date. 45356.999999 is 86,399.91 seconds into the day and rounds to 86,400, which gives
// 2024-03-06 even when the format shows no seconds. 45356.99999 is 86,399.14 seconds, which rounds
// down to 23:59:59, and the minutes then read 59 without being rounded up.
TEST(TextWithFormat, DateAndTimeComeFromOneRounding) {
  // For -0.25 the day is the floor, -1 (1899-12-29), and the time is 0.75 of a day after that
  // day's midnight, 18:00. -0.0000001 is under a hundredth of a second before serial 0, so it
  // rounds onto 1899-12-30 00:00:00.
  const FormatCase cases[] = {
      {"a fraction of a second before midnight", "yyyy-mm-dd hh:mm:ss", 45356.999999, "2024-03-06 00:00:00"},
      {"without seconds", "yyyy-mm-dd hh:mm", 45356.999999, "2024-03-06 00:00"},
      {"the date alone", "yyyy-mm-dd", 45356.999999, "2024-03-06"},
      {"twelve-hour clock", "d h AM/PM", 45356.999999, "6 12 AM"},
      {"a second before midnight", "yyyy-mm-dd hh:mm:ss", 45356.99999, "2024-03-05 23:59:59"},
      {"minutes are not rounded up by seconds", "yyyy-mm-dd hh:mm", 45356.99999, "2024-03-05 23:59"},
      {"midnight", "yyyy-mm-dd hh:mm:ss", 45357, "2024-03-06 00:00:00"},
      {"into the new year", "yyyy-mm-dd hh:mm", 45657.9999999, "2025-01-01 00:00"},
      {"negative: the time counts from the day's midnight", "yyyy-mm-dd hh:mm", -0.25, "1899-12-29 18:00"},
      {"just before serial 0", "yyyy-mm-dd hh:mm:ss", -0.0000001, "1899-12-30 00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text_with_format(c.format, c.number), c.expected);
  }
}

// The count of 0 or # after the first point sets the decimals, and characters outside the pattern
// are dropped. "0.0.000" stops at the second point, so 1.25 gets one decimal and, being an exact
// tie, rounds to even: 1.2. Grouped patterns round ties away from zero instead, so 2.5 gives 3
// under "#,##0" but 2 under "0".
TEST(TextWithFormat, NumericPatterns) {
  const FormatCase cases[] = {
      {"grouped with decimals", "#,##0.00", 1234.567, "1,234.57"},
      {"plain decimals", "0.00", 1234.567, "1234.57"},
      {"no decimals", "0", 1234.567, "1235"},
      {"grouped without decimals", "#,##0", 1234.567, "1,235"},
      {"plain ties go to even", "0", 2.5, "2"},
      {"grouped ties go away from zero", "#,##0", 2.5, "3"},
      {"percent", "0%", 0.125, "12%"},
      {"percent with a decimal", "0.0%", 0.125, "12.5%"},
      {"dollar", "$0.00", 5, "$5.00"},
      {"dollar before the minus", "$0.00", -5, "$-5.00"},
      {"dollar, grouped, negative", "$#,##0.00", -1234.5, "$-1,234.50"},
      {"dollar after leading spaces", "  $0", 7, "$7"},
      {"minutes and seconds alone are numeric", "mm:ss", 1234.567, "1235"},
      {"hashes count as decimals", "0.##", 1.5, "1.50"},
      {"a second point ends the decimals", "0.0.000", 1.25, "1.2"},
      {"other characters are not copied", "0.00 units", 3, "3.00"},
      {"negative zero has no sign", "0.00", -0.0, "0.00"},
      {"large numbers never use exponents", "0", 1e20, "100000000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text_with_format(c.format, c.number), c.expected);
  }
}

// The cap limits characters of the result, not of the format. Forty thousand zeros after the point
// would yield about 40,002 characters, over 32,767, so the result is nullopt. Ten zeros yield a
// 12-character text, which is returned.
TEST(TextWithFormat, CapGivesNothingForOverlongTexts) {
  const std::string many_decimals = "0." + std::string(40'000, '0');
  EXPECT_FALSE(text_with_format_capped(many_decimals, 1, 32'767).has_value());
  EXPECT_EQ(text_with_format_capped("0." + std::string(10, '0'), 1, 32'767), "1.0000000000");

  std::string month_names;
  for (int i = 0; i < 5'000; ++i) {
    month_names += "mmmm";  // 20,000 characters of format, 5,000 x "March"
  }
  // 5,000 month names make 25,000 characters, under 32,767. Doubling the format gives 50,000
  // characters, which exceeds the cap.
  EXPECT_TRUE(text_with_format_capped(month_names, 45356, 32'767).has_value());
  EXPECT_FALSE(text_with_format_capped(month_names + month_names, 45356, 32'767).has_value());
}

}  // namespace
}  // namespace sheets::formula
