// Unicode case mapping of UTF-8 text, through ICU's root-locale full case mapping.
//
// Full mapping may change the length: to_upper_text("straße") is "STRASSE". `proper_case` capitalises
// the first letter of every run of letters (the Unicode Alphabetic property) and lower-cases the rest:
// proper_case("o'neil 2nd place") is "O'Neil 2Nd Place". Bytes that are not well-formed UTF-8
// pass through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace sheets::formula {

std::string to_upper_text(std::string_view text);
std::string to_lower_text(std::string_view text);
std::string proper_case(std::string_view text);

}  // namespace sheets::formula
