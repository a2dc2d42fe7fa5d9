// ASCII-only character tests and case folding, for what is defined on the ASCII letters alone (cell
// names, function names, TRUE and FALSE, currency codes, command names). Other bytes pass through
// unchanged, so UTF-8 text stays intact.
//
//   ascii_upper("usd") == "USD";  ascii_upper("straße") == "STRAßE"
//   equals_ignoring_ascii_case("True", "TRUE");  !equals_ignoring_ascii_case("ß", "SS")
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace support {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = ascii_upper(c);
  }
  return out;
}

// Takes the text by value so that a temporary is folded in place.
inline std::string ascii_lower(std::string text) {
  for (char& c : text) {
    c = ascii_lower(c);
  }
  return text;
}

// Same length and the same bytes once ASCII letters are folded.
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace support
