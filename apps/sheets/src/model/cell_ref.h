// Zero-based cell coordinates and their A1 names.
//
// A `CellRef` is a plain (column, row) pair ordered column first, the key of every cell map. The A1
// name is the bijective base-26 column letters followed by the one-based row: column 27, row 9 is
// "AB10". The conversions accept any 32-bit coordinate; the workbook's grid bounds are checked by
// the callers that accept coordinates into a workbook.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sheets::model {

struct CellRef {
  std::uint32_t col = 0;
  std::uint32_t row = 0;

  friend auto operator<=>(const CellRef&, const CellRef&) = default;
};

// Grid size of a workbook: columns A..XFD, rows 1..1,048,576.
inline constexpr std::uint32_t kMaxColumns = 16'384;
inline constexpr std::uint32_t kMaxRows = 1'048'576;

// "A" for 0, "Z" for 25, "AA" for 26, "XFD" for 16,383.
std::string column_letters(std::uint32_t col);

// Inverse of `column_letters`; lower-case letters fold to upper case. Nothing for an empty text, any
// character other than an ASCII letter, or a value past the 32-bit range.
std::optional<std::uint32_t> parse_column_letters(std::string_view letters);

// Column letters followed by row + 1 (saturating at the 32-bit maximum instead of wrapping).
std::string cell_a1_name(std::uint32_t col, std::uint32_t row);

// Reads "B2", " $b$2 ", "B$2", "A01"; the "$" anchors are accepted and dropped. Nothing for row 0, a
// row past 32 bits, signs, inner spaces or anything after the digits.
std::optional<CellRef> parse_a1_name(std::string_view text);

}  // namespace sheets::model
