// Zero-based cell coordinates, rectangles of cells, and their A1 names.
//
// A `CellRef` is a plain (column, row) pair ordered column first, the key of every cell map. A
// `CellRange` is a rectangle given by its two corners, always kept in order. The A1 name is the
// bijective base-26 column letters followed by the one-based row: column 27, row 9 is "AB10". The
// conversions accept any 32-bit coordinate; the workbook's grid bounds are checked by the callers that
// accept coordinates into a workbook.
//
//   CellRange::spanning({2, 4}, {0, 0}) == CellRange{0, 0, 2, 4}   // "C5:A1" names A1:C5
//   read_a1_name("$B2") == A1Name{{1, 1}, true, false}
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

// A rectangle of cells with ordered corners: c0 <= c1 and r0 <= r1 (code that moves a corner puts them
// back in order). Position p of a cell in it counts row by row: p = (row - r0) * width + (col - c0).
struct CellRange {
  std::uint32_t c0 = 0;
  std::uint32_t r0 = 0;
  std::uint32_t c1 = 0;
  std::uint32_t r1 = 0;

  static constexpr CellRange of(CellRef cell) { return {cell.col, cell.row, cell.col, cell.row}; }
  // The rectangle between two corners given in any order.
  static constexpr CellRange spanning(CellRef a, CellRef b) {
    return {a.col < b.col ? a.col : b.col, a.row < b.row ? a.row : b.row, a.col < b.col ? b.col : a.col,
            a.row < b.row ? b.row : a.row};
  }

  constexpr CellRef first() const { return {c0, r0}; }
  constexpr CellRef last() const { return {c1, r1}; }
  constexpr std::uint64_t width() const { return std::uint64_t{c1} - c0 + 1; }
  constexpr std::uint64_t height() const { return std::uint64_t{r1} - r0 + 1; }
  // Saturates at the 64-bit maximum (only the 2^32 by 2^32 rectangle would not fit).
  constexpr std::uint64_t area() const {
    std::uint64_t area = 0;
    return __builtin_mul_overflow(width(), height(), &area) ? ~std::uint64_t{0} : area;
  }
  constexpr bool contains(std::uint32_t col, std::uint32_t row) const {
    return col >= c0 && col <= c1 && row >= r0 && row <= r1;
  }
  constexpr bool contains(CellRef cell) const { return contains(cell.col, cell.row); }
  constexpr std::uint64_t position_of(std::uint32_t col, std::uint32_t row) const {
    return (std::uint64_t{row} - r0) * width() + (col - c0);
  }

  friend auto operator<=>(const CellRange&, const CellRange&) = default;
};

// A cell name as written in a formula: the cell, and whether its column and its row carry a "$".
struct A1Name {
  CellRef ref;
  bool col_anchored = false;
  bool row_anchored = false;

  friend bool operator==(const A1Name&, const A1Name&) = default;
};

// Grid size of a workbook: columns A..XFD, rows 1..1,048,576.
inline constexpr std::uint32_t kMaxColumns = 16'384;
inline constexpr std::uint32_t kMaxRows = 1'048'576;

// Whether the cell lies on a workbook's grid, A1 to XFD1048576.
constexpr bool within_grid(CellRef cell) { return cell.col < kMaxColumns && cell.row < kMaxRows; }

// "A" for 0, "Z" for 25, "AA" for 26, "XFD" for 16,383.
std::string column_letters(std::uint32_t col);

// Inverse of `column_letters`; lower-case letters fold to upper case. Nothing for an empty text, any
// character other than an ASCII letter, or a value past the 32-bit range.
std::optional<std::uint32_t> parse_column_letters(std::string_view letters);

// Column letters followed by row + 1 (saturating at the 32-bit maximum instead of wrapping).
std::string cell_a1_name(std::uint32_t col, std::uint32_t row);

// The one reader of A1 names: "$"? letters "$"? digits, exactly ("B2", "$b$2", "B$2", "A01"). Nothing
// for row 0, a row past 32 bits, a column past 32 bits, signs, spaces or anything after the digits.
std::optional<A1Name> read_a1_name(std::string_view text);

// The name as a formula writes it: "$" before each anchored part, upper-case letters, the row number
// without leading zeros. write_a1_name(*read_a1_name("$b$02")) == "$B$2".
std::string write_a1_name(const A1Name& name);

// `read_a1_name` of the text without surrounding white space, anchors dropped: " $b$2 " is B2.
std::optional<CellRef> parse_a1_name(std::string_view text);

// One name ("B2", a single cell) or two joined by ":" in either order ("C3:A1" is A1:C3), each read by
// `parse_a1_name`.
std::optional<CellRange> parse_a1_range(std::string_view text);

}  // namespace sheets::model
