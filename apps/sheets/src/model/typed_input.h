// Reading what the user types into a cell: the raw text the workbook stores and the number format
// the text implies.
//
// "$1,234.50" is stored as "1234.5" with a USD currency format, "50%" as "0.5" with Percent,
// "2024-03-05" as the serial "45356" with an ISO date, "9:30 PM" as a day fraction with an H24 time.
// A leading apostrophe marks text: "'abc" stores "abc"; when the rest would read as something else
// ("'007", "'=1", "''x") the apostrophe stays in the raw text and the evaluator shows what follows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/locale_enums.h"
#include "model/number_format.h"

namespace sheets::model {

struct TypedInput {
  std::string raw;
  NumberFormat format;  // General means the text implies no format

  friend bool operator==(const TypedInput&, const TypedInput&) = default;
};

// `default_currency` is the workbook's effective currency; it decides what "$" and "¥" mean when
// its own symbol is typed.
TypedInput parse_typed_input(std::string_view input, Currency default_currency);

// Trims white space, reads "(x)" as -x, drops every ",", and reads the rest with the strict decimal
// grammar: "(1,234.5)" is -1234.5, "1,2,3" is 123, "-(7)" is no number.
std::optional<double> parse_number_text(std::string_view text);

// The raw text of a number read from input: whole numbers below 1e15 as integers, others with at
// most 10 decimals and no trailing zeros, as long as that text reads back to the same double;
// otherwise the shortest plain decimal text that does (a typed 0.00000000001 stays
// "0.00000000001"). "NaN", "inf" and "-inf" for the non-finite values.
std::string canonical_number_text(double x);

// The default currency when its symbol is the one typed, else the currency the symbol names, else
// the default.
Currency currency_for_symbol(std::string_view symbol, Currency default_currency);

// Year 1..9999, month 1..12, day 1..31; the day is not checked against the month's length.
bool is_valid_date(std::int64_t year, std::int64_t month, std::int64_t day);

}  // namespace sheets::model
