/*
 * Checks the numeric helpers: saturating casts from double to integer types, floor division and
 * modulo, a strict decimal parser for doubles and 64-bit integers, fixed-point printing without
 * exponents, and trimming of Unicode white space. Several tests read printed text back through
 * parse_decimal, so the printer and the parser are checked against each other.
 */
#include "model/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace sheets::model {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SaturatingCast, TruncatesAndSaturates) {
  struct Case {
    const char* what;
    double input;
    std::int64_t i64;
    std::int32_t i32;
    std::uint32_t u32;
  };
  constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
  constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
  constexpr auto i32_max = std::numeric_limits<std::int32_t>::max();
  constexpr auto i32_min = std::numeric_limits<std::int32_t>::min();
  constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();
  // Casts truncate toward zero, map NaN to 0 and clamp anything outside the target range,
  // including negatives for u32. 2^63 is one past the int64 maximum so it saturates, while the
  // largest double below it fits exactly.
  const Case cases[] = {
      {"NaN is zero", kNaN, 0, 0, 0},
      {"positive truncates", 2.9, 2, 2, 2},
      {"negative truncates toward zero", -2.9, -2, -2, 0},
      {"+inf", kInf, i64_max, i32_max, u32_max},
      {"-inf", -kInf, i64_min, i32_min, 0},
      {"2^63 saturates", 9223372036854775808.0, i64_max, i32_max, u32_max},
      {"largest double below 2^63", 9223372036854774784.0, 9223372036854774784, i32_max, u32_max},
      {"-2^63 is exact", -9223372036854775808.0, i64_min, i32_min, 0},
      {"2^32 saturates u32", 4294967296.0, 4294967296, i32_max, u32_max},
      {"2^32 - 1 fits u32", 4294967295.0, 4294967295, i32_max, u32_max},
      {"2^31 saturates i32", 2147483648.0, 2147483648, i32_max, 2147483648u},
      {"-2^31 fits i32", -2147483648.0, -2147483648, i32_min, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(saturating_to_i64(c.input), c.i64);
    EXPECT_EQ(saturating_to_i32(c.input), c.i32);
    EXPECT_EQ(saturating_to_u32(c.input), c.u32);
  }
  // This literal is 2^64 as a double, one past the uint64 range, so the cast saturates.
  EXPECT_EQ(saturating_to_u64(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
}

TEST(FloorDiv, RoundsTowardNegativeInfinity) {
  struct Case {
    std::int64_t a, b, quotient, remainder;
  };
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  // The quotient rounds toward negative infinity and the remainder takes the divisor's sign: -7 /
  // 2 is -4 remainder 1, and 7 / -2 is -4 remainder -1. min / -1, whose true quotient 2^63
  // overflows, gives max.
  const Case cases[] = {
      {7, 2, 3, 1},     {-7, 2, -4, 1},  {7, -2, -4, -1}, {-7, -2, 3, -1},
      {-6, 3, -2, 0},   {0, 5, 0, 0},    {min, 1, min, 0}, {min, -1, max, 0},
      {-1, 146097, -1, 146096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(floor_div(c.a, c.b), c.quotient);
    EXPECT_EQ(floor_mod(c.a, c.b), c.remainder);
  }
}

TEST(ParseDecimal, AcceptsOnlyTheStrictGrammar) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  // The grammar allows at most one sign, then digits with an optional point and at least one digit
  // on some side, then an optional exponent with its own digits. White space, hex, grouping and
  // suffixes are rejected. Overflow gives a signed infinity, underflow gives 0, and inf or
  // infinity match in any case.
  const Case cases[] = {
      {"0", 0.0},
      {"42", 42.0},
      {"+1.5", 1.5},
      {"-1.5", -1.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"1E+3", 1000.0},
      {"2.5e-3", 0.0025},
      {"007", 7.0},
      {"0.1", 0.1},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"4.9e-324", 4.9e-324},
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"INF", kInf},
      {"", std::nullopt},
      {".", std::nullopt},
      {"+", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1.2.3", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {"0x10", std::nullopt},
      {"1,000", std::nullopt},
      {"nan(1)", std::nullopt},
      {"infinit", std::nullopt},
      {"1f", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal(c.text), c.expected);
  }
  EXPECT_TRUE(std::isnan(parse_decimal("NaN").value_or(0.0)));
  EXPECT_TRUE(std::isnan(parse_decimal("-nan").value_or(0.0)));
  // -0 must keep its sign bit, which a comparison with 0.0 could not tell apart.
  EXPECT_TRUE(std::signbit(parse_decimal("-0").value_or(0.0)));
}

TEST(ParseDecimalI64, ReadsSignedIntegers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  // Only an optional sign followed by digits is accepted, within the exact int64 range, so
  // 9223372036854775808 fails while its negative fits.
  const Case cases[] = {
      {"0", 0},
      {"+12", 12},
      {"-12", -12},
      {"0005", 5},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"1.0", std::nullopt},
      {" 1", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal_i64(c.text), c.expected);
  }
}

TEST(FormatFixed, WritesTheExactExpansionRounded) {
  struct Case {
    const char* what;
    double x;
    int decimals;
    const char* expected;
  };
  // Rounds the exact binary value of the double, with ties to even. 2.675 is stored just below the
  // tie and goes down, while 0.125 and 0.375 are exact ties and go to the even digit. Negative
  // zero loses its sign, but -0.001 keeps it as -0.00.
  const Case cases[] = {
      {"pads decimals", 1.5, 3, "1.500"},
      {"no point with 0 decimals", 42.0, 0, "42"},
      {"binary value below the tie", 2.675, 2, "2.67"},
      {"exact tie to even, down", 0.125, 2, "0.12"},
      {"exact tie to even, up", 0.375, 2, "0.38"},
      {"half to even at 0 decimals", 2.5, 0, "2"},
      {"no exponent for large", 1e20, 0, "100000000000000000000"},
      {"no exponent for small", 1e-7, 10, "0.0000001000"},
      {"negative", -1234.5678, 2, "-1234.57"},
      {"negative zero drops its sign", -0.0, 2, "0.00"},
      {"tiny negative keeps its sign", -0.001, 2, "-0.00"},
      {"inf", kInf, 2, "inf"},
      {"-inf", -kInf, 2, "-inf"},
      {"NaN", kNaN, 2, "NaN"},
      {"largest double", std::numeric_limits<double>::max(), 0,
       "1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895586327668781"
       "7154045895351438246423432132688946418276846754670353751698604991057655128207624549009038932894407586"
       "8508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(format_fixed(c.x, c.decimals), c.expected);
  }
}

TEST(FormatShortestFixed, ReadsBackExactly) {
  struct Case {
    double x;
    const char* expected;
  };
  // Writes the fewest digits that parse back to the same double, never in exponent form, so 1e21
  // is spelled out with all its zeros.
  const Case cases[] = {
      {0.1, "0.1"},
      {1e-11, "0.00000000001"},
      {34200.0 / 86400.0, "0.3958333333333333"},
      {-2.5e-11, "-0.000000000025"},
      {1e21, "1000000000000000000000"},
      {-0.0, "0"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {kNaN, "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_shortest_fixed(c.x), c.expected);
  }
  // Extreme magnitudes must still avoid exponent form and read back to the same double through
  // parse_decimal.
  for (double x : {5e-324, 1.7976931348623157e308, 1.0 / 3.0, 123456.789e-200}) {
    SCOPED_TRACE(x);
    const std::string text = format_shortest_fixed(x);
    EXPECT_EQ(text.find('e'), std::string::npos);
    EXPECT_EQ(parse_decimal(text), x);
  }
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* what;
    const char* text;
    const char* expected;
  };
  // White space is judged by Unicode code point, so no-break, ideographic and en spaces and the
  // line and paragraph separators are trimmed, but a zero-width space is not. Invalid UTF-8 bytes
  // are never trimmed, and a truncated sequence at the end stops the trimming, so the space before
  // it stays.
  const Case cases[] = {
      {"ascii", " \t\n\v\f\r x y \r\n", "x y"},
      {"no-break space and ideographic space", "\u00a0x\u3000", "x"},
      {"next line, line and paragraph separators", "\u0085\u2028x\u2029", "x"},
      {"en space", "\u2002x\u2002", "x"},
      {"zero-width space is not white space", "\u200bx", "\u200bx"},
      {"only white space", " \u00a0 ", ""},
      {"empty", "", ""},
      {"inner white space stays", "a \u00a0 b", "a \u00a0 b"},
      {"invalid UTF-8 is kept", " \xff ", "\xff"},
      {"truncated sequence at the end", "x \xe3\x80", "x \xe3\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(trim_white_space(c.text), c.expected);
  }
}

}  // namespace
}  // namespace sheets::model
