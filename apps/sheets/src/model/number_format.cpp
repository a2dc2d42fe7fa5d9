/*
 * Renders cell values as display text under a `NumberFormat` and converts formats to and from
 * their id text. `parse_format_id` splits an id at the first colon and stores the currency or
 * style in `param`; `format_id_string` writes the same shape back. `format_value` dispatches first
 * on the value's alternative and then, for numbers, on the kind. Numbers and currencies share
 * `group_digits`, and dates and times go through `serial_to_date_time`.
 */
#include "model/number_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "model/numeric.h"
#include "model/serial_date.h"
#include "model/whole_number_text.h"

namespace sheets::model {

namespace {

const NumberFormatKindInfo& kind_info(NumberFormatKind kind) {
  for (const auto& info : kNumberFormatKinds) {
    if (info.kind == kind) {
      return info;
    }
  }
  // An unknown kind reads as the General row, so ids and display names are never empty.
  return kNumberFormatKinds[0];
}

// Removes trailing zeros of a fixed-notation text with a decimal point, then a trailing point.
std::string trim_fraction_zeros(std::string text) {
  // Without a point the zeros are integer digits and must stay: "100" comes back unchanged, while
  // "1.2500" becomes "1.25" and "3.000" becomes "3".
  if (text.find('.') == std::string::npos) {
    return text;
  }
  while (!text.empty() && text.back() == '0') {
    text.pop_back();
  }
  if (!text.empty() && text.back() == '.') {
    text.pop_back();
  }
  return text;
}

constexpr std::array<double, 18> kPowersOfTen = [] {
  std::array<double, 18> powers{};
  double power = 1.0;
  for (double& entry : powers) {
    entry = power;
    power *= 10.0;
  }
  return powers;
}();

// Above 2^52 every double is a whole number, so there is nothing left to round; adding 0.5 there
// would only move the value to a neighbouring integer.
constexpr double kAllIntegersAbove = 4'503'599'627'370'496.0;

}  // namespace

NumberFormat parse_format_id(std::string_view id, Currency fallback) {
  const auto colon = id.find(':');
  // With no colon, substr(0, npos) keeps the whole id as the kind word and there is no parameter,
  // so a bare "currency" takes `fallback`.
  const std::string_view word = id.substr(0, colon);
  const std::optional<std::string_view> param =
      colon == std::string_view::npos ? std::nullopt : std::optional(id.substr(colon + 1));

  if (word == "number") {
    return NumberFormat::of(NumberFormatKind::Number);
  }
  if (word == "percent") {
    return NumberFormat::of(NumberFormatKind::Percent);
  }
  if (word == "boolean") {
    return NumberFormat::of(NumberFormatKind::Boolean);
  }
  if (word == "text") {
    return NumberFormat::of(NumberFormatKind::Text);
  }
  if (word == "currency") {
    // "currency:eur" reads as EUR because the code is upper-cased, while "currency:XYZ" falls
    // back.
    const auto currency = param ? parse_currency_code(*param) : std::nullopt;
    return NumberFormat::of(currency.value_or(fallback));
  }
  if (word == "date") {
    const auto style = param ? parse_date_format_name(*param) : std::nullopt;
    return NumberFormat::of(style.value_or(DateFormat::ISO));
  }
  if (word == "time") {
    const auto style = param ? parse_time_format_name(*param) : std::nullopt;
    return NumberFormat::of(style.value_or(TimeFormat::H24));
  }
  // Covers "general" and every unknown word. A parameter after this word, or after number,
  // percent, boolean or text, is ignored.
  return NumberFormat{};
}

NumberFormat parse_format_id_default(std::string_view id) { return parse_format_id(id, Currency::USD); }

std::string format_id_string(NumberFormat format) {
  const std::string_view word = kind_info(format.kind).id;
  switch (format.kind) {
    case NumberFormatKind::Currency:
      // The parameter byte is cast back to the enumeration. A byte with no matching row writes the
      // first row's name (USD, ISO or H24), so the written id still parses.
      return fmt::format("{}:{}", word, currency_code(static_cast<Currency>(format.param)));
    case NumberFormatKind::Date:
      return fmt::format("{}:{}", word, date_format_name(static_cast<DateFormat>(format.param)));
    case NumberFormatKind::Time:
      return fmt::format("{}:{}", word, time_format_name(static_cast<TimeFormat>(format.param)));
    default:
      return std::string(word);
  }
}

std::optional<std::string> optional_format_id_string(const std::optional<NumberFormat>& format) {
  if (!format) {
    return std::nullopt;
  }
  return format_id_string(*format);
}

std::string format_display_name(NumberFormat format) {
  const std::string_view name = kind_info(format.kind).display_name;
  if (format.kind == NumberFormatKind::Currency) {
    return fmt::format("{} ({})", name, currency_code(static_cast<Currency>(format.param)));
  }
  return std::string(name);
}

std::string number_text(double x) {
  // Comparing with 0.0 also catches -0.0, so neither zero shows a sign.
  if (x == 0.0) {
    return "0";
  }
  if (std::isnan(x)) {
    return "#NUM!";
  }
  if (std::isinf(x)) {
    return x < 0 ? "-\u221e" : "\u221e";
  }
  std::array<char, 24> digits;
  if (const auto whole = whole_number_text(x, digits)) {
    return std::string(*whole);
  }
  // Other values get 10 fixed places with the zeros trimmed: 0.1 prints as "0.1000000000" and
  // becomes "0.1".
  return trim_fraction_zeros(format_fixed(x, 10));
}

GroupedDigits group_digits(std::uint32_t decimals, char separator, double value) {
  const std::uint32_t n = std::min<std::uint32_t>(decimals, 17);
  const double scale = kPowersOfTen[n];
  const double scaled = value * scale;
  double rounded = value;
  // Rounds half away from zero before printing, because format_fixed alone rounds the binary value
  // to even and would print 0.125 as "0.12". Example: 1234.567 with 2 places scales to 123456.7,
  // floor(123457.2) is 123457, and the result is 1234.57. Non-finite or huge products skip this
  // step.
  if (std::isfinite(scaled) && std::fabs(scaled) < kAllIntegersAbove) {
    rounded = std::floor(scaled + 0.5) / scale;
  }
  const std::string fixed = format_fixed(rounded, static_cast<int>(n));

  GroupedDigits out;
  const auto point = fixed.find('.');
  const std::string_view integer = std::string_view(fixed).substr(0, point);
  if (point != std::string::npos) {
    out.fraction = fixed.substr(point + 1);
  }
  out.integer.reserve(integer.size() + integer.size() / 3);
  for (std::size_t i = 0; i < integer.size(); ++i) {
    // A separator goes before each digit whose count of remaining digits is a multiple of three.
    // For "1234567" that is before the 2 and before the 5, giving "1,234,567".
    if (i > 0 && (integer.size() - i) % 3 == 0) {
      out.integer.push_back(separator);
    }
    out.integer.push_back(integer[i]);
  }
  return out;
}

std::string format_grouped_number(std::uint32_t decimals, double value) {
  const GroupedDigits digits = group_digits(decimals, ',', std::fabs(value));
  std::string out = value < 0 ? "-" : "";
  out += digits.integer;
  if (digits.fraction) {
    out += '.';
    out += *digits.fraction;
  }
  return out;
}

std::string format_currency_amount(Currency currency, double value) {
  const CurrencyInfo& info = currency_info(currency);
  // The currency's row supplies the places, separator, mark and symbol position. JPY has 0 places,
  // so neither a fraction nor a decimal mark is written.
  const GroupedDigits digits = group_digits(info.decimals, info.group_separator, std::fabs(value));
  std::string amount = digits.integer;
  if (digits.fraction) {
    amount += info.decimal_mark;
    amount += *digits.fraction;
  }
  const std::string_view sign = value < 0 ? "-" : "";
  // The sign always leads the whole text: -10 is "-10.00 CHF", and for USD the sign comes before
  // the "$".
  if (info.symbol_after) {
    return fmt::format("{}{} {}", sign, amount, info.symbol);
  }
  return fmt::format("{}{}{}", sign, info.symbol, amount);
}

std::string format_date_serial(DateFormat style, double serial) {
  const CivilDate date = serial_to_date_time(serial).date;
  switch (style) {
    case DateFormat::US:
      return fmt::format("{:02}/{:02}/{:04}", date.month, date.day, date.year);
    case DateFormat::EU:
      return fmt::format("{:02}/{:02}/{:04}", date.day, date.month, date.year);
    case DateFormat::Long:
      // days_to_civil yields months 1 to 12, so the index runs 0 to 11.
      return fmt::format("{:02} {} {:04}", date.day, kMonthAbbreviations[(date.month - 1) % 12], date.year);
    // Any style value other than US, EU and Long, including ISO, prints year-month-day.
    default:
      return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
  }
}

std::string format_time_serial(TimeFormat style, double serial) {
  const DateTime time = serial_to_date_time(serial);
  // Seconds are dropped, not rounded, so 09:05:59 shows as 09:05.
  const std::uint32_t hour = time.hour;
  const std::uint32_t minute = time.minute;
  if (style == TimeFormat::H12) {
    // Hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM. This style does not zero-pad the hour.
    const std::uint32_t hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return fmt::format("{}:{:02} {}", hour12, minute, hour < 12 ? "AM" : "PM");
  }
  return fmt::format("{:02}:{:02}", hour, minute);
}

std::string format_value(const CellValue& value, NumberFormat format) {
  return std::visit(
      [format](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Empty>) {
          return {};
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "TRUE" : "FALSE";
        } else if constexpr (std::is_same_v<T, FormulaError>) {
          return std::string(error_text(v));
        } else {
          switch (format.kind) {
            case NumberFormatKind::Number:
              return format_grouped_number(2, v);
            case NumberFormatKind::Currency:
              return format_currency_amount(static_cast<Currency>(format.param), v);
            case NumberFormatKind::Percent:
              // Percent scales by 100 and uses format_fixed's rounding without grouping: 0.125
              // gives "12.50%".
              return format_fixed(v * 100.0, 2) + "%";
            case NumberFormatKind::Date:
              return format_date_serial(static_cast<DateFormat>(format.param), v);
            case NumberFormatKind::Time:
              // Only the low bit of `param` is kept, so any byte selects H24 or H12.
              return format_time_serial(static_cast<TimeFormat>(format.param & 1), v);
            case NumberFormatKind::Boolean:
              return v != 0.0 ? "TRUE" : "FALSE";
            default:
              return number_text(v);
          }
        }
      },
      value);
}

}  // namespace sheets::model
