/*
 * Turns currency codes and symbols into `Currency` values and converts date and time styles to and
 * from their names, each by a linear scan of a small constant table. The two templates serve both
 * style tables: `name_of` maps a value to its name, `parse_name` maps a name back to its value.
 */
#include "model/locale_enums.h"

#include <string>

#include "model/ascii.h"

namespace sheets::model {

std::optional<Currency> parse_currency_code(std::string_view text) {
  // Upper-casing first lets "eur" and "Eur" match the table's "EUR". Surrounding spaces are not
  // removed, so " EUR" gives nothing.
  const std::string upper = ascii_upper(text);
  for (const auto& info : kCurrencies) {
    if (info.code == upper) {
      return info.currency;
    }
  }
  return std::nullopt;
}

std::optional<Currency> parse_currency_symbol(std::string_view text) {
  // Symbols shared by several currencies ("$", "¥") read as the first of them; "EUR" and "CHF" are
  // symbols too because they are written like one.
  static constexpr std::array<std::pair<std::string_view, Currency>, 7> kSymbols{{
      {"$", Currency::USD},
      {"\u20ac", Currency::EUR},
      {"EUR", Currency::EUR},
      {"\u00a3", Currency::GBP},
      {"\u00a5", Currency::JPY},
      {"CHF", Currency::CHF},
      {"\u20b9", Currency::INR},
  }};
  for (const auto& [symbol, currency] : kSymbols) {
    if (symbol == text) {
      return currency;
    }
  }
  return std::nullopt;
}

namespace {

template <typename Enum, std::size_t N>
std::string_view name_of(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value) {
  for (const auto& [entry, name] : table) {
    if (entry == value) {
      return name;
    }
  }
  // A value missing from the table, such as an out-of-range cast, reads as the first row's name
  // ("ISO" or "H24"), so a name is always returned.
  return table[0].second;
}

template <typename Enum, std::size_t N>
std::optional<Enum> parse_name(const std::array<std::pair<Enum, std::string_view>, N>& table,
                               std::string_view text) {
  for (const auto& [entry, name] : table) {
    // Exact byte comparison, so "iso" or "Long " gives nothing.
    if (name == text) {
      return entry;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view date_format_name(DateFormat format) { return name_of(kDateFormatNames, format); }
std::optional<DateFormat> parse_date_format_name(std::string_view text) {
  return parse_name(kDateFormatNames, text);
}

std::string_view time_format_name(TimeFormat format) { return name_of(kTimeFormatNames, format); }
std::optional<TimeFormat> parse_time_format_name(std::string_view text) {
  return parse_name(kTimeFormatNames, text);
}

}  // namespace sheets::model
