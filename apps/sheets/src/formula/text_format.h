// The TEXT function's own format-code language: either date-and-time codes or a numeric pattern.
//
// A format whose lower-cased text contains y, d, h or mmm is a date-and-time format: yyyy, yy, mmmm,
// mmm, mm, m, dd, d, hh, h, ss and am/pm are replaced by the parts of the serial (mm and m mean the
// minute right after an hour code, the month otherwise) and every other character is copied in lower
// case. Any other format is a numeric pattern: decimals counted from "0" and "#" after the point, ","
// for grouping, "%" for percent, a leading "$"; nothing else of the pattern is copied. Examples:
// text_with_format("mmmm d, yyyy", 45356.75) is "March 5, 2024"; text_with_format("$#,##0.00",
// -1234.5) is "$-1,234.50".
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sheets::formula {

// The full month names of the mmmm code ("Jan" ... "Dec" of mmm are model::kMonthAbbreviations).
inline constexpr std::array<std::string_view, 12> kMonthNames{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

std::string text_with_format(std::string_view format, double number);

// As `text_with_format`, but gives nothing instead of a text of more than `max_chars` characters,
// without building it when the length is known beforehand.
std::optional<std::string> text_with_format_capped(std::string_view format, double number,
                                                   std::size_t max_chars);

}  // namespace sheets::formula
