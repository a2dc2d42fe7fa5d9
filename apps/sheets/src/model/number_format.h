// Number formats: how a cell's value is shown, their stored text form (the format id) and the
// renderers. `format_value` is the one renderer of values for the grid, the status line, the
// clipboard, the cards and the exporters.
//
// A format id is "general", "number", "percent", "boolean", "text", "currency:EUR", "date:Long",
// "time:H12" and so on; every text reads as some format (unknown ids as General). Example:
// format_value(1234.5, parse_format_id_default("currency:EUR")) is "1.234,50 €".
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/cell_value.h"
#include "model/locale_enums.h"

namespace sheets::model {

enum class NumberFormatKind : std::uint8_t {
  General = 0,
  Number = 1,
  Currency = 2,
  Percent = 3,
  Date = 4,
  Time = 5,
  Boolean = 6,
  Text = 7,
};

struct NumberFormatKindInfo {
  NumberFormatKind kind;
  std::string_view id;            // the kind word of a format id
  std::string_view display_name;  // for menus and the status line
};

inline constexpr std::array<NumberFormatKindInfo, 8> kNumberFormatKinds{{
    {NumberFormatKind::General, "general", "General"},
    {NumberFormatKind::Number, "number", "Number"},
    {NumberFormatKind::Currency, "currency", "Currency"},
    {NumberFormatKind::Percent, "percent", "Percent"},
    {NumberFormatKind::Date, "date", "Date"},
    {NumberFormatKind::Time, "time", "Time"},
    {NumberFormatKind::Boolean, "boolean", "Boolean"},
    {NumberFormatKind::Text, "text", "Text"},
}};

// `param` is a `Currency` for Currency, a `DateFormat` for Date, a `TimeFormat` for Time and 0 for
// every other kind. A cell without a format holds an absent std::optional<NumberFormat>.
struct NumberFormat {
  NumberFormatKind kind = NumberFormatKind::General;
  std::uint8_t param = 0;

  static constexpr NumberFormat of(NumberFormatKind kind) { return {kind, 0}; }
  static constexpr NumberFormat of(Currency currency) {
    return {NumberFormatKind::Currency, static_cast<std::uint8_t>(currency)};
  }
  static constexpr NumberFormat of(DateFormat style) {
    return {NumberFormatKind::Date, static_cast<std::uint8_t>(style)};
  }
  static constexpr NumberFormat of(TimeFormat style) {
    return {NumberFormatKind::Time, static_cast<std::uint8_t>(style)};
  }

  friend auto operator<=>(const NumberFormat&, const NumberFormat&) = default;
};

// Never fails. The kind word before the first ":" is matched exactly; "currency" takes the
// upper-cased code after it or else `fallback`; "date" and "time" take their exact style name or
// else ISO and H24; any other word is General.
NumberFormat parse_format_id(std::string_view id, Currency fallback);
NumberFormat parse_format_id_default(std::string_view id);

std::string format_id_string(NumberFormat format);
std::optional<std::string> optional_format_id_string(const std::optional<NumberFormat>& format);

// "General", "Number", "Currency (EUR)", "Percent", "Date", "Time", "Boolean", "Text".
std::string format_display_name(NumberFormat format);

// The displayed text of a value. Empty, texts, truth values and errors show the same under every
// format; numbers go through the renderer of the format's kind.
std::string format_value(const CellValue& value, NumberFormat format);

// The general text of a number: "0" for either zero, "#NUM!", "∞" and "-∞" for the non-finite values,
// whole numbers below 1e15 as integers, anything else with at most 10 decimals and no trailing zeros.
std::string number_text(double x);

struct GroupedDigits {
  std::string integer;                  // with separators
  std::optional<std::string> fraction;  // absent with 0 decimals
};

// Rounds a non-negative value half away from zero to `decimals` places (at most 17) and splits it
// into grouped integer digits and fraction digits.
GroupedDigits group_digits(std::uint32_t decimals, char separator, double value);

// "1,234.50" for (2, 1234.5); the sign follows the value, not its rounding: (2, -0.001) is "-0.00".
std::string format_grouped_number(std::uint32_t decimals, double value);

// "$1,234.50", "-$3.00", "1.234,50 €", "10.00 CHF", "¥1,235".
std::string format_currency_amount(Currency currency, double value);

// "2024-03-05" (ISO), "03/05/2024" (US), "05/03/2024" (EU), "05 Mar 2024" (Long). The date is the one
// `serial_to_date_time` gives, so a time within half a second of midnight shows the next day.
std::string format_date_serial(DateFormat style, double serial);

// The serial's time of day (as `serial_to_date_time` gives it) to the minute: "09:05" (H24), "9:05 AM"
// (H12). Seconds never round the minute up.
std::string format_time_serial(TimeFormat style, double serial);

}  // namespace sheets::model
