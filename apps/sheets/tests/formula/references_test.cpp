/*
 * Checks the reference scanner and rewriters that work on formula text. scan_formula_refs finds
 * cell and range references with character spans, upper-cased labels, ordered corners and '$'
 * flags, and reference_colour_indices gives equal labels the same index. shift_formula_refs moves
 * relative parts, and the four insert and delete rewriters adjust references for a row or column
 * index. The last test requires that inserting and then deleting at one index gives back the
 * original formula.
 */
#include "formula/references.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace sheets::formula {
namespace {

TEST(References, ScanFindsCellsAndRanges) {
  // Only A1:B2 and c3 are found: the quoted D4, x.E5 after a dot, the function name LOG10 and 2F6
  // after a digit are skipped. Spans are character offsets counted from the '=' at 0 and end one
  // past the last character, so A1:B2 covers 5 to 10.
  const auto refs = scan_formula_refs("=SUM(A1:B2)*c3+\"D4\"&x.E5+LOG10(2)+2F6");
  const std::vector<FormulaReference> expected = {
      {"A1:B2", 5, 10, {0, 0, 1, 1}, {}},
      {"C3", 12, 14, {2, 2, 2, 2}, {}},
  };
  EXPECT_EQ(refs, expected);

  // B3 : $a$1 is one range over offsets 1 to 10, spaces included, relabelled A1:B3 with its
  // corners ordered. The four flags follow the corners, so only the first corner's column and row
  // are anchored. Sheet1 reads as a cell name, and A1:foo yields just A1 at 18 to 20.
  const auto spaced = scan_formula_refs("=B3 : $a$1+Sheet1+A1:foo");
  ASSERT_EQ(spaced.size(), 3u);
  EXPECT_EQ(spaced[0], (FormulaReference{"A1:B3", 1, 10, {0, 0, 1, 2}, {true, true, false, false}}));
  EXPECT_EQ(spaced[1].label, "SHEET1");
  EXPECT_EQ(spaced[2], (FormulaReference{"A1", 18, 20, {0, 0, 0, 0}, {}}));

  // Positions count characters: "€" is one.
  const auto unicode = scan_formula_refs("=\"€€\"&B2");
  ASSERT_EQ(unicode.size(), 1u);
  // In bytes B2 would start at 10, since each € takes three; counted in characters it starts at 6.
  EXPECT_EQ(unicode[0].start, 6u);
  EXPECT_EQ(unicode[0].end, 8u);
  EXPECT_TRUE(scan_formula_refs("=\"A1").empty());  // an unterminated quote runs to the end
}

// Columns and rows are ordered separately, and each keeps the "$" it was written with; where both
// corners share a column or a row, each corner keeps its own.
TEST(References, ScanKeepsEachColumnAndRowAnchor) {
  struct Case {
    const char* formula;
    const char* first;
    const char* last;
  };
  // In $B3:A$1 the columns come ordered from one corner and the rows from the other: column A
  // without '$' with row 1 with '$' gives A$1 first, and $B with 3 gives $B3 last.
  const Case cases[] = {
      {"=$C$3", "$C$3", "$C$3"},
      {"=b$2", "B$2", "B$2"},
      {"=B$1:B1", "B$1", "B1"},
      {"=$A$1:A$2", "$A$1", "A$2"},
      {"=$B3:A$1", "A$1", "$B3"},
      {"=B$3:$A1", "$A1", "B$3"},
      {"=$B$3:A1", "A1", "$B$3"},
      {"=A$3:$A1", "A1", "$A$3"},
      {"=$B1:B1", "$B1", "B1"},
      {"=C3 : $a$1", "$A$1", "C3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    const auto refs = scan_formula_refs(c.formula);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(model::write_a1_name(refs[0].first()), c.first);
    EXPECT_EQ(model::write_a1_name(refs[0].last()), c.last);
  }
}

TEST(References, EqualLabelsShareAColour) {
  // Labels ignore '$' and corner order, so A1 and $a$1 share 0, and B3:A1 and A1:B3 share 1. Each
  // new label takes the next index in order of first appearance.
  const auto refs = scan_formula_refs("=A1+$a$1+B3:A1+C1+A1:B3");
  EXPECT_EQ(reference_colour_indices(refs), (std::vector<std::uint32_t>{0, 0, 1, 2, 1}));
}

// Relative columns and rows move by dc and dr, and anchored parts stay. Results stop at A1 and at
// the largest column and 32-bit row instead of wrapping. Text without a leading '=' is left alone,
// and a zero shift keeps =a1 as written, yet =$a$01 is rewritten to =$A$1 although nothing moves.
TEST(References, ShiftMovesRelativeParts) {
  struct Case {
    const char* input;
    std::int64_t dc;
    std::int64_t dr;
    const char* expected;
  };
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {"=A1+$B$2+C$3+$D4", 1, 1, "=B2+$B$2+D$3+$D5"},
      {"=A1", -3, -5, "=A1"},
      {"=a1", 0, 0, "=a1"},
      {"a1", 1, 1, "a1"},
      {"=SUM(A1)", 0, 1, "=SUM(A2)"},
      {"=$a$01", 1, 1, "=$A$1"},
      {"=A1:B2&\"A1\"&x.A1&LOG10 (A1)", 1, 0, "=B1:C2&\"A1\"&x.A1&LOG10 (B1)"},
      {"=XFD1048576", 1, 1, "=XFE1048577"},
      {"=A1", big, big, "=MWLQKWV4294967295"},
      {"=B2", -big, -big, "=A1"},
      {"=A1B2+1A1", 1, 1, "=A1B2+1A1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(shift_formula_refs(c.input, c.dc, c.dr), c.expected);
  }
}

using Rewrite = std::function<std::string(std::string_view, std::uint32_t)>;

TEST(References, RewritesForInsertedAndDeletedRowsAndColumns) {
  // The four rewriters share one signature, so wrapping them in std::function lets each table row
  // carry its own.
  const Rewrite insert_row = rewrite_formula_for_insert_row;
  const Rewrite delete_row = rewrite_formula_for_delete_row;
  const Rewrite insert_col = rewrite_formula_for_insert_column;
  const Rewrite delete_col = rewrite_formula_for_delete_column;
  struct Case {
    const char* what;
    Rewrite rewrite;
    const char* input;
    std::uint32_t at;
    const char* expected;
  };
  // Indices are zero-based: deleting index 1 removes row 2, so A2 becomes #REF! and A3 moves up to
  // A2. A range loses a deleted edge row and becomes #REF!:#REF! only when all its rows go, and
  // '$' does not stop a reference from moving. Row 4294967295 does not move on insert, and larger
  // row numbers are not read as references at all.
  const Case cases[] = {
      {"deleted single reference", delete_row, "=A1+A2+A3", 1, "=A1+#REF!+A2"},
      {"anchors do not protect", insert_col, "=$A$1", 0, "=$B$1"},
      {"rebuilt upper case", insert_row, "=a2", 3, "=A2"},
      {"not a formula", insert_row, "a2", 0, "a2"},
      {"quoted text kept", delete_row, "=\"A2\"&A2", 0, "=\"A2\"&A1"},
      {"insert inside a range grows it", insert_row, "=SUM(A1:B5)", 2, "=SUM(A1:B6)"},
      {"insert at a reference moves it", insert_row, "=A3", 2, "=A4"},
      {"first row of a range deleted", delete_row, "=SUM(A1:A10)", 0, "=SUM(A1:A9)"},
      {"last row of a range deleted", delete_row, "=SUM(A1:B5)", 4, "=SUM(A1:B4)"},
      {"reversed corners", delete_row, "=SUM(B5:A1)", 4, "=SUM(B4:A1)"},
      {"range wholly deleted", delete_row, "=SUM(A5:C5)", 4, "=SUM(#REF!:#REF!)"},
      {"range kept across the spaces", delete_row, "=SUM(A1 : A3)", 2, "=SUM(A1 : A2)"},
      {"range after the band", delete_row, "=SUM(A5:A9)+B1", 1, "=SUM(A4:A8)+B1"},
      {"rows untouched by a column change", delete_col, "=SUM(B1:D1)", 1, "=SUM(B1:C1)"},
      {"first column of a range deleted", delete_col, "=SUM(A1:C3)", 0, "=SUM(A1:B3)"},
      {"column of one cell deleted", delete_col, "=C1*B1", 2, "=#REF!*B1"},
      {"function names untouched", delete_col, "=LOG10(B1)", 0, "=LOG10(A1)"},
      {"text that does not parse", delete_row, "=A2+(", 0, "=A1+("},
      {"#REF! left alone", delete_row, "=#REF!:B4", 0, "=#REF!:B3"},
      {"insert at the 32-bit edge saturates", insert_row, "=A4294967295", 0, "=A4294967295"},
      {"rows beyond 32 bits are not references", insert_row, "=A4294967296", 0, "=A4294967296"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.rewrite(c.input, c.at), c.expected);
  }
}

TEST(References, DeletingRowsOneAtATimeShrinksARange) {
  std::string formula = "=SUM(A1:A10)";
  // Indices 9 down to 4 remove rows 10 to 5, six rows in all, so A1:A10 shrinks to A1:A4.
  for (std::uint32_t row = 9; row >= 4; --row) {
    formula = rewrite_formula_for_delete_row(formula, row);
  }
  EXPECT_EQ(formula, "=SUM(A1:A4)");
  std::string doomed = "=SUM(A3:A4)";
  // Removing row 3 from A3:A4 leaves the single row A3:A3; removing that row as well turns both
  // corners into #REF!.
  doomed = rewrite_formula_for_delete_row(doomed, 2);
  EXPECT_EQ(doomed, "=SUM(A3:A3)");
  EXPECT_EQ(rewrite_formula_for_delete_row(doomed, 2), "=SUM(#REF!:#REF!)");
}

TEST(References, InsertThenDeleteLeavesFormulasUnchanged) {
  const char* formulas[] = {"=SUM(A1:C10)*$B$2+D5",  "=A1:A1+B3:A1&\"C3\"", "=IF(X100>0,Y1,Z1048576)",
                            "=LOG10(E5)+x.E5+2E5",  "=$A1+A$1+XFD1"};
  // Each formula goes through an insert and the matching delete at the same index, 99 included,
  // past every reference, and must come back unchanged character for character.
  for (const char* formula : formulas) {
    for (std::uint32_t at : {0u, 1u, 2u, 4u, 9u, 99u}) {
      SCOPED_TRACE(std::string(formula) + " at " + std::to_string(at));
      EXPECT_EQ(rewrite_formula_for_delete_row(rewrite_formula_for_insert_row(formula, at), at), formula);
      EXPECT_EQ(rewrite_formula_for_delete_column(rewrite_formula_for_insert_column(formula, at), at), formula);
    }
  }
}

}  // namespace
}  // namespace sheets::formula
