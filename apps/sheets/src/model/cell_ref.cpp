#include "model/cell_ref.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "model/ascii.h"
#include "model/numeric.h"

namespace sheets::model {

std::string column_letters(std::uint32_t col) {
  std::string letters;
  std::uint32_t n = col;
  while (true) {
    letters.push_back(static_cast<char>('A' + n % 26));
    if (n <= 25) {
      break;
    }
    n = n / 26 - 1;
  }
  std::reverse(letters.begin(), letters.end());
  return letters;
}

std::optional<std::uint32_t> parse_column_letters(std::string_view letters) {
  if (letters.empty()) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (char c : letters) {
    c = ascii_upper(c);
    if (c < 'A' || c > 'Z') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint32_t>(c - 'A' + 1);
    if (value > (std::numeric_limits<std::uint32_t>::max() - digit) / 26) {
      return std::nullopt;
    }
    value = value * 26 + digit;
  }
  return value - 1;
}

std::string cell_a1_name(std::uint32_t col, std::uint32_t row) {
  const std::uint32_t number = row == std::numeric_limits<std::uint32_t>::max() ? row : row + 1;
  std::string name = column_letters(col);
  name += std::to_string(number);
  return name;
}

std::optional<CellRef> parse_a1_name(std::string_view text) {
  std::string_view rest = trim_white_space(text);
  if (!rest.empty() && rest.front() == '$') {
    rest.remove_prefix(1);
  }
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto letter_count =
      static_cast<std::size_t>(std::find_if_not(rest.begin(), rest.end(), is_letter) - rest.begin());
  if (letter_count == 0) {
    return std::nullopt;
  }
  const std::string_view letters = rest.substr(0, letter_count);
  rest.remove_prefix(letter_count);
  if (!rest.empty() && rest.front() == '$') {
    rest.remove_prefix(1);
  }
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto col = parse_column_letters(letters);
  if (!col) {
    return std::nullopt;
  }
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (error != std::errc{} || end != rest.data() + rest.size() || number == 0) {
    return std::nullopt;
  }
  return CellRef{*col, number - 1};
}

}  // namespace sheets::model
