/*
 * Checks number formats. Each format writes to and reads back from a stable id text; format_value
 * renders numbers under the general, number, percent, currency, date, time, boolean and text
 * kinds; and the date and time helpers turn spreadsheet serials into calendar text. every_format
 * builds one format per plain kind, per currency and per date and time style. Later tests loop
 * over it, so a new entry in those tables is covered without editing each test.
 */
#include "model/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace sheets::model {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Kinds that carry a parameter expand into one format per table entry; every other kind takes
// NumberFormat::of with no parameter.
std::vector<NumberFormat> every_format() {
  std::vector<NumberFormat> formats;
  for (const auto& info : kNumberFormatKinds) {
    switch (info.kind) {
      case NumberFormatKind::Currency:
        for (const auto& currency : kCurrencies) {
          formats.push_back(NumberFormat::of(currency.currency));
        }
        break;
      case NumberFormatKind::Date:
        for (const auto& [style, name] : kDateFormatNames) {
          formats.push_back(NumberFormat::of(style));
        }
        break;
      case NumberFormatKind::Time:
        for (const auto& [style, name] : kTimeFormatNames) {
          formats.push_back(NumberFormat::of(style));
        }
        break;
      default:
        formats.push_back(NumberFormat::of(info.kind));
    }
  }
  return formats;
}

TEST(FormatId, RoundTripsEveryFormat) {
  const auto formats = every_format();
  // Pins the total number of formats, so growing any of the tables means updating this count.
  ASSERT_EQ(formats.size(), 20u);
  for (const NumberFormat format : formats) {
    const std::string id = format_id_string(format);
    SCOPED_TRACE(id);
    // The fallback currency only shows through if an id written for some currency fails to read
    // back as that currency.
    EXPECT_EQ(parse_format_id(id, Currency::JPY), format);
  }
}

TEST(FormatId, WritesTheStoredTexts) {
  struct Case {
    NumberFormat format;
    const char* id;
    const char* display_name;
  };
  const Case cases[] = {
      {NumberFormat{}, "general", "General"},
      {NumberFormat::of(NumberFormatKind::Number), "number", "Number"},
      {NumberFormat::of(Currency::EUR), "currency:EUR", "Currency (EUR)"},
      {NumberFormat::of(Currency::INR), "currency:INR", "Currency (INR)"},
      {NumberFormat::of(NumberFormatKind::Percent), "percent", "Percent"},
      {NumberFormat::of(DateFormat::Long), "date:Long", "Date"},
      {NumberFormat::of(TimeFormat::H12), "time:H12", "Time"},
      {NumberFormat::of(NumberFormatKind::Boolean), "boolean", "Boolean"},
      {NumberFormat::of(NumberFormatKind::Text), "text", "Text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(format_id_string(c.format), c.id);
    EXPECT_EQ(format_display_name(c.format), c.display_name);
  }
  EXPECT_EQ(optional_format_id_string(std::nullopt), std::nullopt);
  EXPECT_EQ(optional_format_id_string(NumberFormat::of(DateFormat::US)), "date:US");
}

TEST(FormatId, ReadsEveryTextAsSomeFormat) {
  struct Case {
    const char* id;
    NumberFormat expected;
  };
  // Reading never fails. An unknown or padded currency code takes the fallback passed in, and
  // currency codes ignore case. Date and time style names are case-sensitive and fall back to ISO
  // and H24. Text after number or text is ignored. A kind name that does not match exactly, such
  // as Number, an empty id or currency-x, gives General.
  const Case cases[] = {
      {"currency", NumberFormat::of(Currency::CAD)},
      {"currency:", NumberFormat::of(Currency::CAD)},
      {"currency:XYZ", NumberFormat::of(Currency::CAD)},
      {"currency:eur", NumberFormat::of(Currency::EUR)},
      {"currency: EUR", NumberFormat::of(Currency::CAD)},
      {"date", NumberFormat::of(DateFormat::ISO)},
      {"date:iso", NumberFormat::of(DateFormat::ISO)},
      {"date:long", NumberFormat::of(DateFormat::ISO)},
      {"date:EU", NumberFormat::of(DateFormat::EU)},
      {"time:h12", NumberFormat::of(TimeFormat::H24)},
      {"number:7", NumberFormat::of(NumberFormatKind::Number)},
      {"text:anything", NumberFormat::of(NumberFormatKind::Text)},
      {"Number", NumberFormat{}},
      {"", NumberFormat{}},
      {"currency-x", NumberFormat{}},
      {":number", NumberFormat{}},
      {" number", NumberFormat{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(parse_format_id(c.id, Currency::CAD), c.expected);
  }
  // parse_format_id_default uses USD as its fallback currency.
  EXPECT_EQ(parse_format_id_default("currency:XYZ"), NumberFormat::of(Currency::USD));
}

TEST(CurrencyTexts, ParseCodesAndSymbols) {
  EXPECT_EQ(parse_currency_code("usd"), Currency::USD);
  EXPECT_EQ(parse_currency_code("Chf"), Currency::CHF);
  EXPECT_EQ(parse_currency_code(" USD"), std::nullopt);
  EXPECT_EQ(parse_currency_code("$"), std::nullopt);
  struct Case {
    const char* symbol;
    std::optional<Currency> expected;
  };
  // Symbol lookup matches the exact text: $ maps to USD and the yen sign to JPY. EUR and CHF are
  // accepted as symbols, but USD and lower-case eur are not.
  const Case cases[] = {
      {"$", Currency::USD},   {"\u20ac", Currency::EUR}, {"EUR", Currency::EUR},   {"\u00a3", Currency::GBP},
      {"\u00a5", Currency::JPY}, {"CHF", Currency::CHF}, {"\u20b9", Currency::INR}, {"USD", std::nullopt},
      {"eur", std::nullopt},  {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    EXPECT_EQ(parse_currency_symbol(c.symbol), c.expected);
  }
  for (const auto& info : kCurrencies) {
    SCOPED_TRACE(info.code);
    EXPECT_EQ(parse_currency_code(currency_code(info.currency)), info.currency);
  }
}

TEST(NumberText, WritesTheGeneralText) {
  struct Case {
    const char* what;
    double x;
    const char* expected;
  };
  // General text shows at most ten decimals with trailing zeros dropped, so 0.1 + 0.2 shows as
  // 0.3. A negative value that rounds away keeps its minus sign, while negative zero itself loses
  // it. Large values are never put in exponent form.
  const Case cases[] = {
      {"zero", 0.0, "0"},
      {"negative zero", -0.0, "0"},
      {"integer", 42.0, "42"},
      {"negative integer", -7.0, "-7"},
      {"fifteen nines", 999999999999999.0, "999999999999999"},
      {"1e15", 1e15, "1000000000000000"},
      {"1e20 never in exponent form", 1e20, "100000000000000000000"},
      {"keeps .5 past 1e15 - 1", 999999999999999.5, "999999999999999.5"},
      {"decimal", 0.1, "0.1"},
      {"float sum error absorbed", 0.1 + 0.2, "0.3"},
      {"ten decimals", 1.0 / 3.0, "0.3333333333"},
      {"tiny positive", 2.5e-11, "0"},
      {"tiny negative keeps its sign", -2.5e-11, "-0"},
      {"NaN", kNaN, "#NUM!"},
      {"infinity", kInf, "\u221e"},
      {"negative infinity", -kInf, "-\u221e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(number_text(c.x), c.expected);
  }
}

TEST(GroupDigits, SplitsAndGroupsIntegerDigits) {
  struct Case {
    const char* what;
    std::uint32_t decimals;
    char separator;
    double value;
    const char* integer;
    std::optional<std::string> fraction;
  };
  // Rounding is half away from zero on the value times 10^decimals, so 0.005 at two decimals
  // scales to about 0.5, rounds to 1 and gives 0.01. A carry can open a new digit group, as when
  // 999999.996 becomes 1,000,000.00. 2^52 + 1 keeps its last digit even though multiplying it by
  // 100 would pass the range where a double holds every integer.
  const Case cases[] = {
      {"seven digits", 0, ',', 1234567.0, "1,234,567", std::nullopt},
      {"three digits", 2, ',', 999.0, "999", "00"},
      {"four digits", 1, '.', 1234.0, "1.234", "0"},
      {"six digits", 0, ',', 123456.0, "123,456", std::nullopt},
      {"half away from zero on the scaled value", 2, ',', 0.005, "0", "01"},
      {"rounds up into a new group", 2, ',', 999999.996, "1,000,000", "00"},
      {"decimals capped at 17", 40, ',', 0.5, "0", "50000000000000000"},
      {"large integers are not moved by the rounding", 2, ',', 4503599627370497.0, "4,503,599,627,370,497",
       "00"},
      {"infinity", 2, ',', kInf, "inf", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const GroupedDigits digits = group_digits(c.decimals, c.separator, c.value);
    EXPECT_EQ(digits.integer, c.integer);
    EXPECT_EQ(digits.fraction, c.fraction);
  }
  // Scaling 1e300 by 10^17 overflows; the value is still written with its own digits, not as "inf".
  const GroupedDigits huge = group_digits(17, ',', 1e300);
  EXPECT_EQ(huge.integer.substr(0, 4), "1,00");
  // 1e300 has 301 integer digits: a leading 1 followed by 100 full groups of three, hence 100
  // separators.
  EXPECT_EQ(huge.integer.size(), 301u + 100u);
  EXPECT_EQ(huge.fraction, std::string(17, '0'));
}

TEST(FormatValue, RendersNumbersThroughEachKind) {
  struct Case {
    const char* what;
    double x;
    NumberFormat format;
    const char* expected;
  };
  // Number uses two decimals with comma grouping. Percent multiplies by 100, keeps two decimals
  // and never groups, so 12345 shows as 1234500.00%.
  const NumberFormat number = NumberFormat::of(NumberFormatKind::Number);
  const NumberFormat percent = NumberFormat::of(NumberFormatKind::Percent);
  const NumberFormat boolean = NumberFormat::of(NumberFormatKind::Boolean);
  // EUR puts dots between groups, uses a decimal comma and places the symbol after a space. JPY
  // has no decimals, and the minus sign goes before any currency symbol. A negative value that
  // rounds to zero keeps its sign, but negative zero does not. NaN shows as NaN here rather than
  // the general #NUM!, and a boolean is FALSE only for zero, so NaN reads TRUE. An unknown date
  // parameter falls back to ISO, and time reads only its lowest parameter bit.
  const Case cases[] = {
      {"general", 0.1 + 0.2, NumberFormat{}, "0.3"},
      {"text format shows the general text", 1.0 / 3.0, NumberFormat::of(NumberFormatKind::Text), "0.3333333333"},
      {"number", 1234.5, number, "1,234.50"},
      {"number rounds half up on the scaled value", 0.005, number, "0.01"},
      {"number negative", -1234.567, number, "-1,234.57"},
      {"number tiny negative keeps its sign", -0.001, number, "-0.00"},
      {"number negative zero", -0.0, number, "0.00"},
      {"number NaN", kNaN, number, "NaN"},
      {"percent", 0.125, percent, "12.50%"},
      {"percent negative", -0.5, percent, "-50.00%"},
      {"percent negative zero", -0.0, percent, "0.00%"},
      {"percent tiny negative", -1e-9, percent, "-0.00%"},
      {"percent no grouping", 12345.0, percent, "1234500.00%"},
      {"percent infinity", kInf, percent, "inf%"},
      {"USD", 1234.5, NumberFormat::of(Currency::USD), "$1,234.50"},
      {"USD negative", -3.0, NumberFormat::of(Currency::USD), "-$3.00"},
      {"USD negative zero", -0.0, NumberFormat::of(Currency::USD), "$0.00"},
      {"USD infinity", kInf, NumberFormat::of(Currency::USD), "$inf"},
      {"EUR", 1234.5, NumberFormat::of(Currency::EUR), "1.234,50 \u20ac"},
      {"EUR millions", -1234567.891, NumberFormat::of(Currency::EUR), "-1.234.567,89 \u20ac"},
      {"CHF", 10.0, NumberFormat::of(Currency::CHF), "10.00 CHF"},
      {"JPY", 1234.56, NumberFormat::of(Currency::JPY), "\u00a51,235"},
      {"JPY sign kept when the amount rounds to 0", -0.4, NumberFormat::of(Currency::JPY), "-\u00a50"},
      {"INR", 99.999, NumberFormat::of(Currency::INR), "\u20b9100.00"},
      {"GBP", 0.5, NumberFormat::of(Currency::GBP), "\u00a30.50"},
      {"CNY", 7.0, NumberFormat::of(Currency::CNY), "\u00a57.00"},
      {"date", 45356.75, NumberFormat::of(DateFormat::ISO), "2024-03-05"},
      {"date US", 45356.75, NumberFormat::of(DateFormat::US), "03/05/2024"},
      {"date EU", 45356.75, NumberFormat::of(DateFormat::EU), "05/03/2024"},
      {"date Long", 45356.75, NumberFormat::of(DateFormat::Long), "05 Mar 2024"},
      {"unknown date style reads as ISO", 0.0, NumberFormat{NumberFormatKind::Date, 9}, "1899-12-30"},
      {"time", 0.5, NumberFormat::of(TimeFormat::H24), "12:00"},
      {"time H12", 0.5, NumberFormat::of(TimeFormat::H12), "12:00 PM"},
      {"time param reads its lowest bit", 0.5, NumberFormat{NumberFormatKind::Time, 3}, "12:00 PM"},
      {"boolean zero", 0.0, boolean, "FALSE"},
      {"boolean non-zero", 2.0, boolean, "TRUE"},
      {"boolean NaN", kNaN, boolean, "TRUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(format_value(c.x, c.format), c.expected);
  }
}

TEST(FormatValue, ShowsOtherValuesTheSameUnderEveryFormat) {
  // Values that are not numbers ignore the format: empty stays empty, text and booleans show as
  // themselves, and an error shows its code.
  for (const NumberFormat format : every_format()) {
    SCOPED_TRACE(format_id_string(format));
    EXPECT_EQ(format_value(Empty{}, format), "");
    EXPECT_EQ(format_value(std::string("12"), format), "12");
    EXPECT_EQ(format_value(true, format), "TRUE");
    EXPECT_EQ(format_value(false, format), "FALSE");
    EXPECT_EQ(format_value(FormulaError::DivZero, format), "#DIV/0!");
  }
}

TEST(FormatDateSerial, WritesEachStyle) {
  struct Case {
    const char* what;
    DateFormat style;
    double serial;
    const char* expected;
  };
  // Serial 0 is 1899-12-30 and 25569 is 1970-01-01. The day is floored, so -0.5 falls on the day
  // before serial 0. 45356.999999 is under a tenth of a second before midnight and rolls over to
  // the next day, while 45356.99998, about 1.7 seconds before, does not. Years below zero are
  // padded to four characters, the minus sign included.
  const Case cases[] = {
      {"serial 0", DateFormat::ISO, 0.0, "1899-12-30"},
      {"unix epoch", DateFormat::ISO, 25569.0, "1970-01-01"},
      {"negative fraction floors to the day before", DateFormat::ISO, -0.5, "1899-12-29"},
      {"a fraction of a second before midnight is the next day", DateFormat::ISO, 45356.999999, "2024-03-06"},
      {"a second before midnight", DateFormat::ISO, 45356.99998, "2024-03-05"},
      {"leap day", DateFormat::ISO, 45351.0, "2024-02-29"},
      {"minus sign counts in the width", DateFormat::ISO, -709'956.0, "-044-03-15"},
      {"clamped far future", DateFormat::ISO, 1e12, "12851-08-16"},
      {"Long January", DateFormat::Long, 45292.0, "01 Jan 2024"},
      {"Long December", DateFormat::Long, 45291.0, "31 Dec 2023"},
      {"NaN reads as serial 0", DateFormat::US, kNaN, "12/30/1899"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(format_date_serial(c.style, c.serial), c.expected);
  }
}

TEST(FormatTimeSerial, WritesTheTimeOfDay) {
  struct Case {
    const char* what;
    double serial;
    const char* h24;
    const char* h12;
  };
  // The time of day behaves as if rounded to the nearest second and then cut to the minute. So
  // 12:00:59 shows 12:00, while 0.999999, about 0.09 seconds before midnight, becomes 00:00. A
  // negative serial counts forward from its own day's midnight, so -0.25 is 18:00, and NaN or
  // infinity show midnight.
  const Case cases[] = {
      {"midnight", 0.0, "00:00", "12:00 AM"},
      {"noon", 0.5, "12:00", "12:00 PM"},
      {"with a date part", 45356.75, "18:00", "6:00 PM"},
      {"just after midnight", 30.0 / 1440.0, "00:30", "12:30 AM"},
      {"morning", (9 * 60 + 5) / 1440.0, "09:05", "9:05 AM"},
      {"last minute", 0.99999, "23:59", "11:59 PM"},
      {"rounds up to the next day", 0.999999, "00:00", "12:00 AM"},
      {"seconds do not round the minute", (12 * 3600 + 59) / 86400.0, "12:00", "12:00 PM"},
      {"negative serial counts from the day's midnight", -0.25, "18:00", "6:00 PM"},
      {"NaN", kNaN, "00:00", "12:00 AM"},
      {"infinity", kInf, "00:00", "12:00 AM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(format_time_serial(TimeFormat::H24, c.serial), c.h24);
    EXPECT_EQ(format_time_serial(TimeFormat::H12, c.serial), c.h12);
  }
}

}  // namespace
}  // namespace sheets::model
