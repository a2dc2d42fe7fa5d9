// The locale enumerations shared by number formats, workbook settings and the suite's locale record:
// `Currency` with its code, symbol and layout, `DateFormat` and `TimeFormat` with their names.
//
// Each enumeration is one constexpr table; the lookups below read it. Example: currency_code(EUR) is
// "EUR", currency_symbol(EUR) is "€", and an EUR amount is written "1.234,50 €".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace sheets::model {

enum class Currency : std::uint8_t { USD = 0, EUR = 1, GBP = 2, JPY = 3, CHF = 4, CAD = 5, AUD = 6, CNY = 7, INR = 8 };

enum class DateFormat : std::uint8_t { ISO = 0, US = 1, EU = 2, Long = 3 };

enum class TimeFormat : std::uint8_t { H24 = 0, H12 = 1 };

struct CurrencyInfo {
  Currency currency;
  std::string_view code;
  std::string_view symbol;
  std::uint32_t decimals;
  char group_separator;
  char decimal_mark;
  bool symbol_after;  // "amount, space, symbol" instead of the symbol directly before the amount
};

inline constexpr std::array<CurrencyInfo, 9> kCurrencies{{
    {Currency::USD, "USD", "$", 2, ',', '.', false},
    {Currency::EUR, "EUR", "\u20ac", 2, '.', ',', true},
    {Currency::GBP, "GBP", "\u00a3", 2, ',', '.', false},
    {Currency::JPY, "JPY", "\u00a5", 0, ',', '.', false},
    {Currency::CHF, "CHF", "CHF", 2, ',', '.', true},
    {Currency::CAD, "CAD", "$", 2, ',', '.', false},
    {Currency::AUD, "AUD", "$", 2, ',', '.', false},
    {Currency::CNY, "CNY", "\u00a5", 2, ',', '.', false},
    {Currency::INR, "INR", "\u20b9", 2, ',', '.', false},
}};

inline constexpr std::array<std::pair<DateFormat, std::string_view>, 4> kDateFormatNames{{
    {DateFormat::ISO, "ISO"},
    {DateFormat::US, "US"},
    {DateFormat::EU, "EU"},
    {DateFormat::Long, "Long"},
}};

inline constexpr std::array<std::pair<TimeFormat, std::string_view>, 2> kTimeFormatNames{{
    {TimeFormat::H24, "H24"},
    {TimeFormat::H12, "H12"},
}};

// The table row of a currency; a value outside the enumeration reads as USD.
constexpr const CurrencyInfo& currency_info(Currency currency) {
  for (const auto& info : kCurrencies) {
    if (info.currency == currency) {
      return info;
    }
  }
  return kCurrencies[0];
}

constexpr std::string_view currency_code(Currency currency) { return currency_info(currency).code; }
constexpr std::string_view currency_symbol(Currency currency) { return currency_info(currency).symbol; }

// The code upper-cased (ASCII letters only) and compared with the nine codes; no trimming.
std::optional<Currency> parse_currency_code(std::string_view text);

// Exact: "$" is USD, "€" or "EUR" is EUR, "£" GBP, "¥" JPY, "CHF" CHF, "₹" INR; anything else
// (also "USD") is nothing. A workbook's own currency takes precedence through `currency_for_symbol`.
std::optional<Currency> parse_currency_symbol(std::string_view text);

// "ISO", "US", "EU", "Long"; parsing is exact and case-sensitive.
std::string_view date_format_name(DateFormat format);
std::optional<DateFormat> parse_date_format_name(std::string_view text);

// "H24", "H12"; parsing is exact and case-sensitive.
std::string_view time_format_name(TimeFormat format);
std::optional<TimeFormat> parse_time_format_name(std::string_view text);

}  // namespace sheets::model
