#include "model/numeric.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "model/ascii.h"
#include "model/utf8.h"

namespace sheets::model {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  if (b == -1) {
    return a == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -a;
  }
  std::int64_t quotient = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) {
    --quotient;
  }
  return quotient;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  if (b == -1) {
    return 0;
  }
  std::int64_t remainder = a % b;
  if (remainder != 0 && ((remainder < 0) != (b < 0))) {
    remainder += b;
  }
  return remainder;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the grammar's pieces lie in a text that matched it.
struct DecimalShape {
  std::string_view integer_digits;
  std::string_view fraction_digits;
  std::int64_t exponent = 0;  // saturated; only its order of magnitude matters
};

std::optional<DecimalShape> match_decimal(std::string_view body) {
  DecimalShape shape;
  std::size_t i = 0;
  const std::size_t n = body.size();
  const std::size_t integer_start = i;
  while (i < n && is_digit(body[i])) {
    ++i;
  }
  shape.integer_digits = body.substr(integer_start, i - integer_start);
  if (i < n && body[i] == '.') {
    ++i;
    const std::size_t fraction_start = i;
    while (i < n && is_digit(body[i])) {
      ++i;
    }
    shape.fraction_digits = body.substr(fraction_start, i - fraction_start);
  }
  if (shape.integer_digits.empty() && shape.fraction_digits.empty()) {
    return std::nullopt;
  }
  if (i < n && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < n && (body[i] == '+' || body[i] == '-')) {
      negative = body[i] == '-';
      ++i;
    }
    const std::size_t exponent_start = i;
    std::int64_t exponent = 0;
    while (i < n && is_digit(body[i])) {
      exponent = std::min<std::int64_t>(exponent * 10 + (body[i] - '0'), 1'000'000'000);
      ++i;
    }
    if (i == exponent_start) {
      return std::nullopt;
    }
    shape.exponent = negative ? -exponent : exponent;
  }
  if (i != n) {
    return std::nullopt;
  }
  return shape;
}

// For a number too large or too small for a double: true when it is too large. The decimal order of
// the first non-zero digit decides.
bool overflows(const DecimalShape& shape) {
  std::int64_t order = 0;
  const auto first_integer = shape.integer_digits.find_first_not_of('0');
  if (first_integer != std::string_view::npos) {
    order = static_cast<std::int64_t>(shape.integer_digits.size() - first_integer) - 1;
  } else {
    const auto first_fraction = shape.fraction_digits.find_first_not_of('0');
    order = first_fraction == std::string_view::npos ? std::numeric_limits<std::int64_t>::min() / 2
                                                     : -static_cast<std::int64_t>(first_fraction) - 1;
  }
  return order + shape.exponent > 0;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_ascii_case(body, "nan")) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const auto shape = match_decimal(body);
  if (!shape) {
    return std::nullopt;
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error == std::errc::result_out_of_range) {
    return sign * (overflows(*shape) ? std::numeric_limits<double>::infinity() : 0.0);
  }
  if (error != std::errc{} || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return sign * value;
}

std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') {
      return std::nullopt;
    }
  }
  if (digits.empty() || !(is_digit(digits.front()) || digits.front() == '-')) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

namespace {

std::optional<std::string> non_finite_text(double x) {
  if (std::isnan(x)) {
    return "NaN";
  }
  if (std::isinf(x)) {
    return x < 0 ? "-inf" : "inf";
  }
  return std::nullopt;
}

}  // namespace

std::string format_fixed(double x, int decimals) {
  if (auto text = non_finite_text(x)) {
    return *text;
  }
  if (x == 0.0) {
    x = 0.0;  // a negative zero prints without its sign
  }
  decimals = std::max(decimals, 0);
  // The largest double has 309 integer digits. Short results are built on the stack so that the
  // returned text owns no spare capacity (callers keep one per cell).
  const std::size_t bound = static_cast<std::size_t>(decimals) + 320;
  if (bound <= 512) {
    std::array<char, 512> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + bound, x, std::chars_format::fixed, decimals);
    return error == std::errc{} ? std::string(buffer.data(), end) : std::string();
  }
  std::string out(bound, '\0');
  const auto [end, error] =
      std::to_chars(out.data(), out.data() + out.size(), x, std::chars_format::fixed, decimals);
  out.resize(error == std::errc{} ? static_cast<std::size_t>(end - out.data()) : 0);
  out.shrink_to_fit();
  return out;
}

std::string format_shortest_fixed(double x) {
  if (auto text = non_finite_text(x)) {
    return *text;
  }
  if (x == 0.0) {
    return "0";
  }
  // 309 integer digits for the largest double, or "0." and 1074 places for the smallest subnormal
  // (whose shortest form needs far fewer, but the bound costs nothing).
  std::array<char, 1100> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::fixed);
  return error == std::errc{} ? std::string(buffer.data(), end) : std::string();
}

bool is_white_space(char32_t code) { return u_isUWhiteSpace(static_cast<UChar32>(code)) != 0; }

std::string_view trim_white_space(std::string_view text) {
  const auto is_space = [](const Utf8Char& c) { return !c.stray && is_white_space(c.scalar); };
  std::size_t start = 0;
  while (start < text.size()) {
    const Utf8Char c = utf8_char_at(text, start);
    if (!is_space(c)) {
      break;
    }
    start += c.length;
  }
  // A white-space character is well formed, so it begins with a lead byte that no earlier character
  // can cover: the well-formed sequence that ends the text is the last character as read forward.
  std::size_t stop = text.size();
  while (stop > start) {
    std::size_t length = 0;
    for (std::size_t k = 1; k <= 4 && k <= stop - start && length == 0; ++k) {
      const Utf8Char c = utf8_char_at(text.substr(0, stop), stop - k);
      if (c.length == k && is_space(c)) {
        length = k;
      }
    }
    if (length == 0) {
      break;
    }
    stop -= length;
  }
  return text.substr(start, stop - start);
}

}  // namespace sheets::model
