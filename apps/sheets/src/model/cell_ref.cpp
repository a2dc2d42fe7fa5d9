/*
 * Converts zero-based columns and rows to and from A1 text. `column_letters` and
 * `parse_column_letters` are inverse bijective base-26 conversions, `read_a1_name` parses one name
 * strictly and `write_a1_name` prints it back, and `parse_a1_name` and `parse_a1_range` trim white
 * space and read ranges on top of `read_a1_name`.
 */
#include "model/cell_ref.h"

#include <algorithm>
#include <limits>

#include "model/ascii.h"
#include "model/numeric.h"

namespace sheets::model {

std::string column_letters(std::uint32_t col) {
  std::string letters;
  std::uint32_t n = col;
  while (true) {
    // Bijective base 26 has no zero digit, hence the "- 1". Column 27: 27 % 26 gives "B", then n =
    // 27 / 26 - 1 = 0 gives "A", reversed to "AB".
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
    // Checked before multiplying so that value * 26 + digit cannot pass the 32-bit maximum.
    if (value > (std::numeric_limits<std::uint32_t>::max() - digit) / 26) {
      return std::nullopt;
    }
    value = value * 26 + digit;
  }
  // Digits run 1 to 26, so "A" sums to 1 and is returned as column 0.
  return value - 1;
}

std::string cell_a1_name(std::uint32_t col, std::uint32_t row) {
  const std::uint32_t number = row == std::numeric_limits<std::uint32_t>::max() ? row : row + 1;
  std::string name = column_letters(col);
  name += std::to_string(number);
  return name;
}

std::string write_a1_name(const A1Name& name) {
  std::string out;
  if (name.col_anchored) out += '$';
  out += column_letters(name.ref.col);
  if (name.row_anchored) out += '$';
  // Widened to 64 bits so that adding one cannot wrap.
  out += std::to_string(std::uint64_t{name.ref.row} + 1);
  return out;
}

std::optional<A1Name> read_a1_name(std::string_view text) {
  A1Name name;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '$') {
    name.col_anchored = true;
    ++i;
  }
  const std::size_t letters = i;
  while (i < text.size() && is_ascii_letter(text[i])) {
    ++i;
  }
  // The letters run ends at the first non-letter; a name with no letters is refused.
  if (i == letters) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> col = parse_column_letters(text.substr(letters, i - letters));
  if (!col) {
    return std::nullopt;
  }
  if (i < text.size() && text[i] == '$') {
    name.row_anchored = true;
    ++i;
  }
  if (i == text.size()) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  for (; i < text.size(); ++i) {
    if (!is_ascii_digit(text[i])) {
      return std::nullopt;
    }
    number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Checked after each digit, so leading zeros pass ("A01") and a long row is refused before the
    // 64-bit sum could overflow.
    if (number > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
  }
  // Row numbers are one-based, so "A0" names no cell.
  if (number == 0) {
    return std::nullopt;
  }
  name.ref = CellRef{*col, static_cast<std::uint32_t>(number - 1)};
  return name;
}

std::optional<CellRef> parse_a1_name(std::string_view text) {
  const std::optional<A1Name> name = read_a1_name(trim_white_space(text));
  if (!name) {
    return std::nullopt;
  }
  return name->ref;
}

std::optional<CellRange> parse_a1_range(std::string_view text) {
  // Only the first colon splits; in "A1:B2:C3" the second part "B2:C3" fails because ':' is not a
  // digit. Without a colon, substr takes the whole text.
  const std::size_t colon = text.find(':');
  const std::optional<CellRef> first = parse_a1_name(text.substr(0, colon));
  if (!first) {
    return std::nullopt;
  }
  if (colon == std::string_view::npos) {
    return CellRange::of(*first);
  }
  const std::optional<CellRef> second = parse_a1_name(text.substr(colon + 1));
  if (!second) {
    return std::nullopt;
  }
  return CellRange::spanning(*first, *second);
}

}  // namespace sheets::model
