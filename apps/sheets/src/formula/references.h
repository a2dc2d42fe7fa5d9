// The cell references inside a formula text: finding them, colouring equal ones alike, moving them by
// an offset, and rewriting them when a row or column is inserted or deleted.
//
// These work on the text itself, so a formula that does not parse is still scanned and rewritten.
// Quoted strings are never touched; a word followed by "(" is a function name, not a reference; a
// token right after "." or a digit is not a reference. Positions count characters, not bytes.
//
//   shift_formula_refs("=A1+$B$2", 1, 1)            == "=B2+$B$2"
//   rewrite_formula_for_delete_row("=A1+A2+A3", 1)  == "=A1+#REF!+A2"
//   rewrite_formula_for_delete_row("=SUM(A1:A10)", 0) == "=SUM(A1:A9)"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/cell_ref.h"
#include "model/line_change.h"

namespace sheets::formula {

// Which parts of a reference's ordered corners carry a "$". Columns and rows are ordered separately and
// each keeps the anchor it was written with: "$B3:A$1" is A$1:$B3; where both corners share a column
// (or a row), each keeps its own. A single cell's two corners have its anchors.
struct ReferenceAnchors {
  bool c0 = false;
  bool r0 = false;
  bool c1 = false;
  bool r1 = false;

  friend bool operator==(const ReferenceAnchors&, const ReferenceAnchors&) = default;
};

struct FormulaReference {
  std::string label;    // "B2", or "A1:C3" with ordered corners; no "$", upper case
  std::uint64_t start;  // character index of the first character
  std::uint64_t end;    // one past the last character
  model::CellRange range;
  ReferenceAnchors anchors;

  // The ordered corners with their anchors: for "$B3:A$1", A$1 and $B3.
  model::A1Name first() const { return {range.first(), anchors.c0, anchors.r0}; }
  model::A1Name last() const { return {range.last(), anchors.c1, anchors.r1}; }

  friend bool operator==(const FormulaReference&, const FormulaReference&) = default;
};

// The references of a text in order of appearance (a range is one reference), with their anchors.
std::vector<FormulaReference> scan_formula_refs(std::string_view text);

// 0, 1, 2, ... by first appearance of each label; equal labels share an index.
std::vector<std::uint32_t> reference_colour_indices(const std::vector<FormulaReference>& refs);

// Moves the parts of every reference that are not anchored by "$" by (dc, dr), sticking at column A
// and row 1. A text that is not a formula, or a zero offset, comes back unchanged.
std::string shift_formula_refs(std::string_view text, std::int64_t dc, std::int64_t dr);

// The formula after a row or column is inserted or deleted at a zero-based index. A reference into a
// deleted row or column becomes "#REF!"; a range that only has one corner there keeps its other cells
// and shrinks.
std::string rewrite_formula_for_insert_row(std::string_view text, std::uint32_t row);
std::string rewrite_formula_for_delete_row(std::string_view text, std::uint32_t row);
std::string rewrite_formula_for_insert_column(std::string_view text, std::uint32_t col);
std::string rewrite_formula_for_delete_column(std::string_view text, std::uint32_t col);
// The same for the change, whichever it is.
std::string rewrite_formula_for(const model::LineChange& change, std::string_view text);

}  // namespace sheets::formula
