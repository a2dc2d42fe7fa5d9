// ASCII-only character tests and case folding, for the parts of the language that are defined on the
// ASCII letters alone (cell names, function names, TRUE and FALSE, currency codes). Other bytes pass
// through unchanged, so UTF-8 text stays intact.
//
//   ascii_upper("usd") == "USD";  ascii_upper("straße") == "STRAßE"
#pragma once

#include <string>
#include <string_view>

namespace sheets::model {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = ascii_upper(c);
  }
  return out;
}

}  // namespace sheets::model
