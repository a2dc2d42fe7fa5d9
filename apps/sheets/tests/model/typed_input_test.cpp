/*
 * Tests parse_typed_input, which turns what a user typed into a cell into a stored raw text plus a
 * number format. Formulas and blank input pass through unchanged, booleans become TRUE or FALSE,
 * and numbers, percentages, currencies, dates and times become canonical number text with a
 * matching format; anything else is text. Every table case goes through check, which compares the
 * whole TypedInput, so each case pins both the raw text and the format. The helpers the results
 * rest on are tested too: parse_number_text, canonical_number_text, currency_for_symbol and
 * is_valid_date.
 */
#include "model/typed_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "model/numeric.h"
#include "model/serial_date.h"

namespace sheets::model {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The default-constructed format is what cases expect for formulas, blanks and plain numbers
// written without grouping.
const NumberFormat kGeneral{};
const NumberFormat kText = NumberFormat::of(NumberFormatKind::Text);
const NumberFormat kNumber = NumberFormat::of(NumberFormatKind::Number);
const NumberFormat kPercent = NumberFormat::of(NumberFormatKind::Percent);
const NumberFormat kBoolean = NumberFormat::of(NumberFormatKind::Boolean);
const NumberFormat kDate = NumberFormat::of(DateFormat::ISO);
const NumberFormat kTime = NumberFormat::of(TimeFormat::H24);

// Builds a date's expected raw text the way the parser stores it, as the canonical text of its
// serial, so cases need not hard-code serials.
std::string serial_text(std::int64_t y, std::uint32_t m, std::uint32_t d) {
  return canonical_number_text(date_to_serial(y, m, d));
}

// A time of day is stored as its fraction of a day: 9:30 is 34200 s, and 34200 / 86400 gives
// 0.3958333333333333.
std::string time_text(int h, int m, int s) { return canonical_number_text((h * 3600 + m * 60 + s) / 86400.0); }

struct Case {
  const char* what;
  const char* input;
  std::string raw;
  NumberFormat format;
  // The workbook's own currency, which decides what a symbol shared by several currencies, such as
  // $ or ¥, maps to.
  Currency default_currency = Currency::USD;
};

// Taking the array by reference lets N be deduced, so every row of the table runs.
template <std::size_t N>
void check(const Case (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_typed_input(c.input, c.default_currency), (TypedInput{c.raw, c.format}));
  }
}

TEST(ParseTypedInput, FormulasBlanksAndBooleans) {
  // Spaces survive for blank input, formulas and plain text, but a boolean word is trimmed and
  // upper-cased. Only true and false count as booleans, so yes stays text.
  const Case cases[] = {
      {"empty", "", "", kGeneral},
      {"spaces are kept", "   ", "   ", kGeneral},
      {"formula keeps its spaces", " =A1+1 ", " =A1+1 ", kGeneral},
      {"formula is never read as a number", "=1", "=1", kGeneral},
      {"true", "true", "TRUE", kBoolean},
      {"mixed case", "True", "TRUE", kBoolean},
      {"false with spaces", "  FALSE ", "FALSE", kBoolean},
      {"yes is text", "yes", "yes", kText},
      {"plain text kept as typed", " hello ", " hello ", kText},
  };
  check(cases);
}

// Whole numbers and words read on a short path; the words that spell a boolean or a number, and numbers
// whose text is not their own canonical form, must still read as the full rules say.
TEST(ParseTypedInput, PlainNumbersAndWords) {
  // The sixteen-digit case expects the canonical text of the double, since a value that long need
  // not keep its typed digits. infEUR shows that a number word still takes a currency code.
  const Case cases[] = {
      {"whole number", "1234", "1234", kGeneral},
      {"zero", "0", "0", kGeneral},
      {"leading zeros dropped", "007", "7", kGeneral},
      {"fifteen digits", "999999999999999", "999999999999999", kGeneral},
      {"sixteen digits", "1234567890123456", canonical_number_text(1234567890123456.0), kGeneral},
      {"word", "alpha", "alpha", kText},
      {"boolean in capitals", "FALSE", "FALSE", kBoolean},
      {"infinity", "Infinity", "inf", kGeneral},
      {"not a number", "nan", "NaN", kGeneral},
      {"infinity beside a code", "infEUR", "inf", NumberFormat::of(Currency::EUR)},
      {"a code alone is text", "EUR", "EUR", kText},
  };
  check(cases);
}

TEST(ParseTypedInput, ApostropheKeepsTextAsText) {
  // Outer spaces are trimmed before the apostrophe is looked at. The apostrophe is dropped when
  // the rest reads as plain text. It is kept when the rest would read as a number, formula (even
  // after spaces), boolean, percentage, currency, date or time, or begins with a second
  // apostrophe.
  const Case cases[] = {
      {"plain text loses the apostrophe", "'abc", "abc", kText},
      {"spaces after the apostrophe stay", "' abc", " abc", kText},
      {"surrounding spaces are trimmed", "  'abc  ", "abc", kText},
      {"a lone apostrophe is text", "'", "'", kText},
      {"number keeps the apostrophe", "'007", "'007", kText},
      {"formula keeps the apostrophe", "'=1", "'=1", kText},
      {"spaced formula keeps the apostrophe", "' =1", "' =1", kText},
      {"boolean keeps the apostrophe", "'true", "'true", kText},
      {"percentage keeps the apostrophe", "'50%", "'50%", kText},
      {"currency keeps the apostrophe", "'$5", "'$5", kText},
      {"date keeps the apostrophe", "'2024-03-05", "'2024-03-05", kText},
      {"time keeps the apostrophe", "'9:30", "'9:30", kText},
      {"second apostrophe keeps both", "''abc", "''abc", kText},
      {"apostrophe after spaces reads as text", "' 'abc", " 'abc", kText},
      {"grouped non-number is text", "'1,2x", "1,2x", kText},
  };
  check(cases);
}

TEST(ParseTypedInput, PercentagesAndNumbers) {
  // A percentage follows the usual number rules and is then divided by 100, so 1,000% is 1000 /
  // 100 = 10 and (10)% is -0.1. Grouping commas select the Number format, and each comma must be
  // followed by a digit, though not in groups of three (1,2 is 12). Eighteen digits exceed a
  // double's precision, so the stored text is the nearest double's, 123456789012345680.
  const Case cases[] = {
      {"percent", "50%", "0.5", kPercent},
      {"parenthesised percent", "(10)%", "-0.1", kPercent},
      {"grouped percent", "1,000%", "10", kPercent},
      {"spaced percent", " 12.5 % ", "0.125", kPercent},
      {"lone percent sign", "%", "%", kText},
      {"integer", "1234", "1234", kGeneral},
      {"trailing zeros dropped", "12.50", "12.5", kGeneral},
      {"exponent", "1e3", "1000", kGeneral},
      {"parentheses negate", "(5)", "-5", kGeneral},
      {"negative decimal", "-0.1", "-0.1", kGeneral},
      {"leading zeros", "007", "7", kGeneral},
      {"negative zero", "-0", "0", kGeneral},
      {"grouped", "1,234", "1234", kNumber},
      {"grouped decimal", "1,234.5", "1234.5", kNumber},
      {"commas removed", "1,2", "12", kNumber},
      {"grouped but not a number", "1,234x", "1,234x", kText},
      {"no digit after the comma", "1, 234", "1, 234", kText},
      {"sign after parentheses", "-(7)", "-(7)", kText},
      {"infinity word", "inf", "inf", kGeneral},
      {"negative infinity word", "-Infinity", "-inf", kGeneral},
      {"not-a-number word", "NaN", "NaN", kGeneral},
      {"overflow reads as infinity", "1e999", "inf", kGeneral},
      {"tiny number keeps its digits", "0.00000000001", "0.00000000001", kGeneral},
      {"large number keeps its digits", "123456789012345678", "123456789012345680", kGeneral},
  };
  check(cases);
}

TEST(ParseTypedInput, Currencies) {
  // A symbol shared by several currencies maps to the workbook default when the default uses it,
  // and otherwise to a fixed currency, as $ in a GBP workbook gives USD. A three-letter code is
  // exact and case-sensitive. The sign must come after the symbol: -$5 is text.
  const Case cases[] = {
      {"dollar", "$1,234.50", "1234.5", NumberFormat::of(Currency::USD)},
      {"dollar in a CAD workbook", "$1,234.50", "1234.5", NumberFormat::of(Currency::CAD), Currency::CAD},
      {"dollar suffix", "1234.50$", "1234.5", NumberFormat::of(Currency::USD)},
      {"dollar suffix in an AUD workbook", "1234.50$", "1234.5", NumberFormat::of(Currency::AUD), Currency::AUD},
      {"euro prefix", "\u20ac5", "5", NumberFormat::of(Currency::EUR)},
      {"euro suffix with space", "5 \u20ac", "5", NumberFormat::of(Currency::EUR)},
      {"yen", "\u00a5300", "300", NumberFormat::of(Currency::JPY)},
      {"yen in a CNY workbook", "\u00a5300", "300", NumberFormat::of(Currency::CNY), Currency::CNY},
      {"pound", "\u00a32", "2", NumberFormat::of(Currency::GBP), Currency::EUR},
      {"rupee", "\u20b9 1,00,000", "100000", NumberFormat::of(Currency::INR)},
      {"code prefix", "USD 12", "12", NumberFormat::of(Currency::USD), Currency::EUR},
      {"code suffix", "12 USD", "12", NumberFormat::of(Currency::USD), Currency::EUR},
      {"CHF code", "CHF 10", "10", NumberFormat::of(Currency::CHF)},
      {"EUR code", "1.5 EUR", "1.5", NumberFormat::of(Currency::EUR)},
      {"code is case-sensitive", "usd 12", "usd 12", kText},
      {"negative amount", "$-5", "-5", NumberFormat::of(Currency::USD)},
      {"parenthesised amount", "$(5)", "-5", NumberFormat::of(Currency::USD)},
      {"minus before the symbol", "-$5", "-$5", kText},
      {"code without an amount stops the search", "USDabc", "USDabc", kText},
      {"code without an amount skips symbols", "USD$5", "USD$5", kText},
      {"symbol without an amount", "$abc", "$abc", kText},
      {"unknown default symbol falls back to the table", "$5", "5", NumberFormat::of(Currency::USD), Currency::GBP},
  };
  check(cases);
}

TEST(ParseTypedInput, DatesAndTimes) {
  // Dates store the whole serial of the day and times store the fraction of a day. Slash dates try
  // month/day/year first and fall back to day/month/year only when the first part cannot be a
  // month. Years must be 1..9999 and months 1..12, but a day past the month's end rolls over. An
  // AM/PM suffix must be all upper or all lower case with an hour of 1..12: 12 AM is 0 and 12 PM
  // is noon.
  const Case cases[] = {
      {"iso date", "2024-03-05", "45356", kDate},
      {"unpadded iso date", "2024-3-5", "45356", kDate},
      {"day rolls into the next month", "2024-02-31", serial_text(2024, 3, 2), kDate},
      {"spaces inside the parts", "2024 - 03 - 05", "45356", kDate},
      {"month out of range", "2024-13-01", "2024-13-01", kText},
      {"year out of range", "10000-01-01", "10000-01-01", kText},
      {"leading minus is a number", "-5", "-5", kGeneral},
      {"month first", "3/4/2024", serial_text(2024, 3, 4), kDate},
      {"day first when the month is invalid", "13/4/2024", serial_text(2024, 4, 13), kDate},
      {"neither order valid", "13/13/2024", "13/13/2024", kText},
      {"any year 1..9999", "1/2/3", serial_text(3, 1, 2), kDate},
      {"two parts are no date", "1/2", "1/2", kText},
      {"time", "9:30", time_text(9, 30, 0), kTime},
      {"time keeps full precision", "9:30", "0.3958333333333333", kTime},
      {"pm", "9:30 PM", time_text(21, 30, 0), kTime},
      {"midnight am", "12:00 AM", "0", kTime},
      {"noon pm", "12:15 pm", time_text(12, 15, 0), kTime},
      {"am keeps morning hours", "11:59am", time_text(11, 59, 0), kTime},
      {"seconds", "1:2:3", time_text(1, 2, 3), kTime},
      {"hour 24", "24:00", "24:00", kText},
      {"hour 13 with pm", "13:00 PM", "13:00 PM", kText},
      {"hour 0 with am", "0:30 AM", "0:30 AM", kText},
      {"minute 60", "9:60", "9:60", kText},
      {"second 60", "9:00:60", "9:00:60", kText},
      {"mixed case ending", "9:30 Pm", "9:30 Pm", kText},
      {"four parts", "1:2:3:4", "1:2:3:4", kText},
  };
  check(cases);
}

TEST(ParseNumberText, ReadsGroupedAndParenthesisedNumbers) {
  struct NumberCase {
    const char* text;
    std::optional<double> expected;
  };
  // Parentheses negate and may hold spaces, but a sign before them fails. A plus sign and a bare
  // leading point are accepted. No-break and ideographic spaces around the number are trimmed,
  // while a space inside is no group separator, so 1 000 fails.
  const NumberCase cases[] = {
      {"(1,234.5)", -1234.5}, {"1,2,3", 123.0},         {"( 7 )", -7.0},        {" \u00a042\u3000", 42.0},
      {"+.5", 0.5},           {"-(7)", std::nullopt},   {"", std::nullopt},    {"()", std::nullopt},
      {"(", std::nullopt},    {"1 000", std::nullopt},  {",", std::nullopt},   {"infinity", kInf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_number_text(c.text), c.expected);
  }
}

TEST(CanonicalNumberText, KeepsShortTextOnlyWhenItIsExact) {
  struct TextCase {
    const char* what;
    double x;
    const char* expected;
  };
  // The text never uses an exponent: 1e-11 is written with all eleven decimals and 1e20 with its
  // twenty-one digits. Negative zero prints as plain 0.
  const TextCase cases[] = {
      {"integer", 1234.0, "1234"},
      {"negative zero", -0.0, "0"},
      {"decimal", 1234.5, "1234.5"},
      {"negative decimal", -0.1, "-0.1"},
      {"fifteen digits", 999999999999999.0, "999999999999999"},
      {"large whole number", 1e20, "100000000000000000000"},
      {"ten decimals would lose it", 1e-11, "0.00000000001"},
      {"tiny negative", -2.5e-11, "-0.000000000025"},
      {"a third", 1.0 / 3.0, "0.3333333333333333"},
      {"infinity", kInf, "inf"},
      {"negative infinity", -kInf, "-inf"},
      {"not-a-number", std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(canonical_number_text(c.x), c.expected);
  }
  // Awkward values must still parse back to exactly the same double: a sum off by rounding, the
  // 9:30 time fraction, the smallest subnormal, the largest finite double and a small negative.
  // This is what keeps stored raw text lossless.
  for (double x : {0.1 + 0.2, 34200.0 / 86400.0, 5e-324, 1.7976931348623157e308, -123.456e-7}) {
    SCOPED_TRACE(x);
    const std::string text = canonical_number_text(x);
    EXPECT_EQ(text.find('e'), std::string::npos);
    EXPECT_EQ(parse_number_text(text), x);
  }
}

// The default wins for $ with CAD and for ¥ with CNY, but not for $ with EUR, which gives USD. A
// code such as CHF ignores the default.
TEST(CurrencyForSymbol, PrefersTheDefaultsOwnSymbol) {
  EXPECT_EQ(currency_for_symbol("$", Currency::CAD), Currency::CAD);
  EXPECT_EQ(currency_for_symbol("$", Currency::EUR), Currency::USD);
  EXPECT_EQ(currency_for_symbol("\u00a5", Currency::CNY), Currency::CNY);
  EXPECT_EQ(currency_for_symbol("CHF", Currency::USD), Currency::CHF);
  EXPECT_EQ(currency_for_symbol("kr", Currency::GBP), Currency::GBP);
}

// Only ranges are checked (year 1..9999, month 1..12, day 1..31), so February 31 passes here and
// date_to_serial later rolls it into March.
TEST(IsValidDate, ChecksRangesButNotMonthLengths) {
  EXPECT_TRUE(is_valid_date(1, 1, 1));
  EXPECT_TRUE(is_valid_date(9999, 12, 31));
  EXPECT_TRUE(is_valid_date(2023, 2, 31));
  EXPECT_FALSE(is_valid_date(0, 1, 1));
  EXPECT_FALSE(is_valid_date(10000, 1, 1));
  EXPECT_FALSE(is_valid_date(2024, 0, 1));
  EXPECT_FALSE(is_valid_date(2024, 13, 1));
  EXPECT_FALSE(is_valid_date(2024, 1, 0));
  EXPECT_FALSE(is_valid_date(2024, 1, 32));
}

}  // namespace
}  // namespace sheets::model
