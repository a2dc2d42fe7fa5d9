// Number helpers shared by the whole engine: saturating float-to-integer conversion, floored integer
// division, the strict decimal reader, fixed-notation printing and the Unicode white-space trim.
//
// Nothing here depends on the process locale: reading and printing go through std::from_chars and
// std::to_chars. Example: format_fixed(2.675, 2) is "2.67" (the double lies just below 2.675), and
// parse_decimal("+1.5e3") is 1500.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace sheets::model {

// Converts a float to an integer type, truncating toward zero and saturating at the type's limits;
// not-a-number gives 0. This is the one way the engine turns floats into integers.
template <std::integral Int>
constexpr Int saturating_cast(double x) {
  if (x != x) {  // not-a-number
    return 0;
  }
  // Both bounds are powers of two (or 0), so they are exact as doubles: min is -2^digits for signed
  // types and 0 for unsigned ones; 2^digits is the first value past max.
  constexpr double lower = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double upper = [] {
    double power = 1.0;
    for (int i = 0; i < std::numeric_limits<Int>::digits; ++i) {
      power *= 2.0;
    }
    return power;
  }();
  if (x <= lower) {
    return std::numeric_limits<Int>::min();
  }
  if (x >= upper) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(x);
}

constexpr std::int64_t saturating_to_i64(double x) { return saturating_cast<std::int64_t>(x); }
constexpr std::int32_t saturating_to_i32(double x) { return saturating_cast<std::int32_t>(x); }
constexpr std::uint32_t saturating_to_u32(double x) { return saturating_cast<std::uint32_t>(x); }
constexpr std::uint64_t saturating_to_u64(double x) { return saturating_cast<std::uint64_t>(x); }

// Division rounding toward negative infinity, and the matching remainder, whose sign follows the
// divisor: floor_div(-7, 2) == -4, floor_mod(-7, 2) == 1. The divisor must not be 0, and
// floor_div(INT64_MIN, -1) saturates to INT64_MAX.
std::int64_t floor_div(std::int64_t a, std::int64_t b);
std::int64_t floor_mod(std::int64_t a, std::int64_t b);

// Reads the whole text as a decimal floating-point number, without trimming: an optional "+" or "-",
// digits with an optional "." and fraction (either side may be empty but not both), an optional
// exponent ("e"/"E", optional sign, digits); or the words inf, infinity and nan in any letter case,
// optionally signed. Anything else is no number. The result is the correctly rounded double; a
// magnitude beyond the double range reads as infinity, one below it as zero (with the sign kept).
std::optional<double> parse_decimal(std::string_view text);

// Reads the whole text as a signed 64-bit decimal integer: an optional "+" or "-", then one or more
// ASCII digits. Nothing on overflow or any other character.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

// The exact decimal expansion of x rounded to `decimals` places (ties of the binary value go to
// even), never in exponent form, no grouping, "-" for negatives; no decimal point when `decimals`
// is 0. A value equal to zero has no minus sign, but a negative value that rounds to zero keeps it
// (-0.001 with 2 decimals is "-0.00"). Infinities are "inf" and "-inf", not-a-number is "NaN".
std::string format_fixed(double x, int decimals);

// The shortest plain decimal text (no exponent) that reads back to exactly x; "0" for either zero;
// "inf", "-inf" and "NaN" for the non-finite values.
std::string format_shortest_fixed(double x);

// Whether the code point has the Unicode White_Space property (the space, U+00A0 and the line breaks
// among others).
bool is_white_space(char32_t code);

// Removes characters with the Unicode White_Space property from both ends of UTF-8 text. Bytes that
// are not valid UTF-8 count as non-white-space.
std::string_view trim_white_space(std::string_view text);

}  // namespace sheets::model
