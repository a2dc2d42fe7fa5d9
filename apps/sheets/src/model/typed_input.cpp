#include "model/typed_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "model/ascii.h"
#include "model/numeric.h"
#include "model/serial_date.h"

namespace sheets::model {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::optional<std::int64_t> read_integer(std::string_view text) { return parse_decimal_i64(trim_white_space(text)); }

std::vector<std::string_view> split_all(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) {
      return parts;
    }
    start = at + 1;
  }
}

// The amount around a currency marker: what follows it when the text starts with it, else what
// precedes it when the text ends with it.
std::optional<std::string_view> amount_around(std::string_view text, std::string_view marker) {
  if (starts_with(text, marker)) {
    return text.substr(marker.size());
  }
  if (ends_with(text, marker)) {
    return text.substr(0, text.size() - marker.size());
  }
  return std::nullopt;
}

// Outcome of one reading step: a result, or "not this kind, try the next step".
using Step = std::optional<TypedInput>;

TypedInput number_input(double value, NumberFormat format) { return {canonical_number_text(value), format}; }

Step read_year_month_day(std::string_view t) {
  const auto first = t.find('-');
  if (first == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view rest = t.substr(first + 1);
  const auto second = rest.find('-');
  if (second == std::string_view::npos) {
    return std::nullopt;
  }
  const auto year = read_integer(t.substr(0, first));
  const auto month = read_integer(rest.substr(0, second));
  const auto day = read_integer(rest.substr(second + 1));
  if (!year || !month || !day || !is_valid_date(*year, *month, *day)) {
    return std::nullopt;
  }
  return number_input(date_to_serial(*year, static_cast<std::uint32_t>(*month), static_cast<std::uint32_t>(*day)),
                      NumberFormat::of(DateFormat::ISO));
}

Step read_slashed_date(std::string_view t) {
  const auto parts = split_all(t, '/');
  if (parts.size() != 3) {
    return std::nullopt;
  }
  const auto a = read_integer(parts[0]);
  const auto b = read_integer(parts[1]);
  const auto year = read_integer(parts[2]);
  if (!a || !b || !year) {
    return std::nullopt;
  }
  std::int64_t month = 0;
  std::int64_t day = 0;
  if (is_valid_date(*year, *a, *b)) {
    month = *a;
    day = *b;
  } else if (is_valid_date(*year, *b, *a)) {
    month = *b;
    day = *a;
  } else {
    return std::nullopt;
  }
  return number_input(date_to_serial(*year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)),
                      NumberFormat::of(DateFormat::ISO));
}

Step read_time(std::string_view t) {
  enum class Half { None, Morning, Afternoon };
  Half half = Half::None;
  std::string_view clock = t;
  if (ends_with(t, "PM") || ends_with(t, "pm")) {
    half = Half::Afternoon;
  } else if (ends_with(t, "AM") || ends_with(t, "am")) {
    half = Half::Morning;
  }
  if (half != Half::None) {
    clock = trim_white_space(t.substr(0, t.size() - 2));
  }
  const auto parts = split_all(clock, ':');
  if (parts.size() != 2 && parts.size() != 3) {
    return std::nullopt;
  }
  auto hour = read_integer(parts[0]);
  const auto minute = read_integer(parts[1]);
  const auto second = parts.size() == 3 ? read_integer(parts[2]) : std::optional<std::int64_t>(0);
  if (!hour || !minute || !second || *minute < 0 || *minute > 59 || *second < 0 || *second > 59) {
    return std::nullopt;
  }
  if (half == Half::None) {
    if (*hour < 0 || *hour > 23) {
      return std::nullopt;
    }
  } else {
    if (*hour < 1 || *hour > 12) {
      return std::nullopt;
    }
    if (half == Half::Afternoon && *hour < 12) {
      *hour += 12;
    } else if (half == Half::Morning && *hour == 12) {
      *hour = 0;
    }
  }
  const auto seconds = static_cast<double>(*hour * 3600 + *minute * 60 + *second);
  return number_input(seconds / 86400.0, NumberFormat::of(TimeFormat::H24));
}

bool has_digit_comma_digit(std::string_view t) {
  for (std::size_t i = 1; i + 1 < t.size(); ++i) {
    if (t[i] == ',' && is_ascii_digit(t[i - 1]) && is_ascii_digit(t[i + 1])) {
      return true;
    }
  }
  return false;
}

// Everything after the apostrophe rule: booleans, percentages, currencies, dates, times, numbers,
// and plain text last.
TypedInput read_value(std::string_view input, std::string_view t, Currency default_currency) {
  const auto text_input = [input] { return TypedInput{std::string(input), NumberFormat::of(NumberFormatKind::Text)}; };

  const std::string upper = ascii_upper(t);
  if (upper == "TRUE" || upper == "FALSE") {
    return {upper, NumberFormat::of(NumberFormatKind::Boolean)};
  }

  if (ends_with(t, "%")) {
    if (const auto v = parse_number_text(trim_white_space(t.substr(0, t.size() - 1)))) {
      return number_input(*v / 100.0, NumberFormat::of(NumberFormatKind::Percent));
    }
  }

  // A currency code or symbol that matches but holds no amount ends the search for currencies.
  bool currency_marker_found = false;
  static constexpr std::array<Currency, 9> kCodeOrder{Currency::CHF, Currency::EUR, Currency::USD,
                                                      Currency::GBP, Currency::JPY, Currency::CAD,
                                                      Currency::AUD, Currency::CNY, Currency::INR};
  for (const Currency currency : kCodeOrder) {
    if (const auto amount = amount_around(t, currency_code(currency))) {
      currency_marker_found = true;
      if (const auto v = parse_number_text(*amount)) {
        return number_input(*v, NumberFormat::of(currency));
      }
      break;
    }
  }
  if (!currency_marker_found) {
    static constexpr std::array<std::string_view, 5> kSymbolOrder{"$", "\u20ac", "\u00a3", "\u00a5", "\u20b9"};
    for (const std::string_view symbol : kSymbolOrder) {
      if (const auto amount = amount_around(t, symbol)) {
        if (const auto v = parse_number_text(*amount)) {
          return number_input(*v, NumberFormat::of(currency_for_symbol(symbol, default_currency)));
        }
        break;
      }
    }
  }

  if (auto date = read_year_month_day(t)) {
    return *std::move(date);
  }
  if (auto date = read_slashed_date(t)) {
    return *std::move(date);
  }
  if (auto time = read_time(t)) {
    return *std::move(time);
  }

  const auto number = parse_number_text(t);
  if (has_digit_comma_digit(t)) {
    return number ? number_input(*number, NumberFormat::of(NumberFormatKind::Number)) : text_input();
  }
  return number ? number_input(*number, NumberFormat{}) : text_input();
}

}  // namespace

namespace {

// Whether the upper-case letters appear in the text in either case.
bool contains_ignoring_case(std::string_view text, std::string_view upper) {
  for (std::size_t at = 0; at + upper.size() <= text.size(); ++at) {
    if (std::equal(upper.begin(), upper.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                   [](char u, char c) { return ascii_upper(c) == u; })) {
      return true;
    }
  }
  return false;
}

// The two shapes that make up most of an imported or pasted sheet, read without trying every other
// reading: a whole number of at most 15 digits without a leading zero (its own canonical text), and a
// word of ASCII letters that cannot spell a boolean or a number ("inf", "nan", with or without a
// currency code around them). Anything else is left to the full reading.
std::optional<TypedInput> read_plain(std::string_view input) {
  if (input.empty() || input.size() > 15) {
    return std::nullopt;
  }
  const bool digits = std::all_of(input.begin(), input.end(), [](char c) { return is_ascii_digit(c); });
  if (digits) {
    if (input.front() == '0' && input.size() > 1) {
      return std::nullopt;
    }
    return TypedInput{std::string(input), NumberFormat{}};
  }
  const bool letters = std::all_of(input.begin(), input.end(), [](char c) { return is_ascii_letter(c); });
  if (!letters || contains_ignoring_case(input, "TRUE") || contains_ignoring_case(input, "FALSE") ||
      contains_ignoring_case(input, "INF") || contains_ignoring_case(input, "NAN")) {
    return std::nullopt;
  }
  return TypedInput{std::string(input), NumberFormat::of(NumberFormatKind::Text)};
}

}  // namespace

TypedInput parse_typed_input(std::string_view input, Currency default_currency) {
  if (!input.empty() && input.front() == '=') {
    return {std::string(input), NumberFormat{}};
  }
  if (auto plain = read_plain(input)) {
    return *std::move(plain);
  }
  const std::string_view t = trim_white_space(input);
  if (t.empty() || t.front() == '=') {
    return {std::string(input), NumberFormat{}};
  }
  if (t.front() == '\'' && t.size() > 1) {
    const std::string_view rest = t.substr(1);
    const std::string_view rest_trimmed = trim_white_space(rest);
    // The apostrophe is dropped only when what follows reads as plain text by itself; otherwise it
    // stays, so that the stored text cannot turn back into a number, a formula or another quoted
    // text. (A rest that itself starts with an apostrophe after spaces reads as text.)
    const bool keeps_apostrophe =
        rest.front() == '\'' || rest_trimmed.front() == '=' ||
        (rest_trimmed.front() != '\'' &&
         read_value(rest, rest_trimmed, default_currency).format.kind != NumberFormatKind::Text);
    return {std::string(keeps_apostrophe ? t : rest), NumberFormat::of(NumberFormatKind::Text)};
  }
  return read_value(input, t, default_currency);
}

std::optional<double> parse_number_text(std::string_view text) {
  std::string_view t = trim_white_space(text);
  if (t.empty()) {
    return std::nullopt;
  }
  bool negate = false;
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    t = t.substr(1, t.size() - 2);
    negate = true;
  }
  std::string without_commas;
  without_commas.reserve(t.size());
  std::copy_if(t.begin(), t.end(), std::back_inserter(without_commas), [](char c) { return c != ','; });
  const auto value = parse_decimal(trim_white_space(without_commas));
  if (!value) {
    return std::nullopt;
  }
  return negate ? -*value : *value;
}

std::string canonical_number_text(double x) {
  if (!std::isfinite(x)) {
    return format_shortest_fixed(x);
  }
  std::string text;
  if (std::trunc(x) == x && std::fabs(x) < 1e15) {
    text = format_fixed(x, 0);
  } else {
    text = format_fixed(x, 10);
    while (text.back() == '0') {
      text.pop_back();
    }
    if (text.back() == '.') {
      text.pop_back();
    }
  }
  // Ten decimals lose what a typed 0.00000000001 or a time of day holds; keep the short text only
  // when it stands for the very same number.
  if (parse_decimal(text) == x) {
    return text;
  }
  return format_shortest_fixed(x);
}

Currency currency_for_symbol(std::string_view symbol, Currency default_currency) {
  if (currency_symbol(default_currency) == symbol) {
    return default_currency;
  }
  return parse_currency_symbol(symbol).value_or(default_currency);
}

bool is_valid_date(std::int64_t year, std::int64_t month, std::int64_t day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace sheets::model
