/*
 * Checks VLOOKUP, HLOOKUP, INDEX, MATCH and CHOOSE. Coverage includes argument errors, approximate
 * scans that stop at the first greater key and pass over blanks, and ranges spanning whole
 * columns. The later tests build columns in loops and compute the expected row themselves, with an
 * in-order scan using values_equal or plain arithmetic on the keys. The evaluator's exact-match
 * index must therefore return the same first match as a scan, including when key cells are
 * formulas that look up the same table.
 */
#include <gtest/gtest.h>

#include <string>

#include "function_cases.h"

namespace sheets::formula::testing {
namespace {

using model::FormulaError;

TEST(LookupFunctions, VlookupAndHlookup) {
  // A1:B3 is a vertical table with keys 1 to 3. D1:F2 is the same data laid out across, for
  // HLOOKUP.
  const SheetCells cells{{"A1", "1"}, {"B1", "a"}, {"A2", "2"}, {"B2", "b"}, {"A3", "3"}, {"B3", "c"},
                         {"D1", "a"}, {"E1", "b"}, {"F1", "c"}, {"D2", "1"}, {"E2", "2"}, {"F2", "3"}};
  // An approximate match takes the last key not above the search key: 2.5 selects key 2 and gives
  // b, and HLOOKUP "bb" stops under b. The numeric text "0" as the flag means exact, while the
  // text "FALSE" means approximate. Exact matching ignores text case, and numeric text matches the
  // number.
  expect_formulas(cells, {
      {"exact", "VLOOKUP(2, A1:B3, 2, FALSE)", txt("b")},
      {"approximate", "VLOOKUP(2.5, A1:B3, 2)", txt("b")},
      {"approximate below first", "VLOOKUP(0, A1:B3, 2)", err(FormulaError::NotAvailable)},
      {"approximate past last", "VLOOKUP(9, A1:B3, 2)", txt("c")},
      {"result column outside", "VLOOKUP(2, A1:B3, 3)", err(FormulaError::Ref)},
      {"index below 1", "VLOOKUP(2, A1:B3, 0)", err(FormulaError::Value)},
      {"index not a number", "VLOOKUP(2, A1:B3, \"x\")", err(FormulaError::Value)},
      {"corners normalised", "VLOOKUP(2, B3:A1, 2, 0)", txt("b")},
      {"too few", "VLOOKUP(2, A1:B3)", err(FormulaError::Error)},
      {"table not a reference", "VLOOKUP(2, SUM(A1), 1)", err(FormulaError::Ref)},
      {"key error", "VLOOKUP(1/0, A1:B3, 2)", err(FormulaError::DivZero)},
      {"exact no match", "VLOOKUP(7, A1:B3, 2, 0)", err(FormulaError::NotAvailable)},
      {"numeric text 0 flag is exact", "VLOOKUP(2.5, A1:B3, 2, \"0\")", err(FormulaError::NotAvailable)},
      {"text FALSE flag is approximate", "VLOOKUP(2.5, A1:B3, 2, \"FALSE\")", txt("b")},
      {"exact text ignores case", "VLOOKUP(\"B\", B1:B3, 1, 0)", txt("b")},
      {"exact number against numeric text", "VLOOKUP(\"2\", A1:B3, 2, 0)", txt("b")},
      {"hlookup", "HLOOKUP(\"b\", D1:F2, 2, 0)", num(2)},
      {"hlookup approximate", "HLOOKUP(\"bb\", D1:F2, 2)", num(2)},
      {"hlookup row outside", "HLOOKUP(\"b\", D1:F2, 3, 0)", err(FormulaError::Ref)},
  });
}

TEST(LookupFunctions, ApproximateScansStopAndSkipBlanks) {
  // Column A is unsorted (1, 5, 3). In column C, row 3 is blank and C5 is a formula that reads an
  // empty cell.
  const SheetCells cells{{"A1", "1"}, {"B1", "one"}, {"A2", "5"}, {"B2", "five"}, {"A3", "3"}, {"B3", "three"},
                         {"C1", "1"}, {"D1", "x1"}, {"C2", "2"}, {"D2", "x2"}, {"C4", "4"}, {"D4", "x4"},
                         {"C5", "=Z1"}, {"D5", "x5"}};
  // VLOOKUP(4, A1:B3, 2) stops at 5 and keeps row 1. VLOOKUP(9, C1:D9, 2) gives x4, so C5 and the
  // empty rows after it are passed over. In exact mode the blank C3 equals both 0 and "", and it
  // is found before C5.
  expect_formulas(cells, {
      {"stops at the first greater cell", "VLOOKUP(4, A1:B3, 2)", txt("one")},
      {"spare blank rows are passed over", "VLOOKUP(9, C1:D9, 2)", txt("x4")},
      {"blank inside is passed over", "VLOOKUP(3, C1:D9, 2)", txt("x2")},
      {"match approximate skips blanks", "MATCH(9, C1:C9)", num(4)},
      {"exact finds the blank cell as 0", "VLOOKUP(0, C1:D9, 2, 0)", CellValue{}},
      {"exact empty cell equals 0", "MATCH(0, C1:C9, 0)", num(3)},
      {"exact empty cell equals empty text", "MATCH(\"\", C1:C9, 0)", num(3)},
      {"exact over whole columns, no match", "VLOOKUP(\"none\", A1:B1048576, 2, 0)", err(FormulaError::NotAvailable)},
      {"exact over whole columns, first blank", "MATCH(0, A1:A1048576, 0)", num(4)},
      {"approximate over whole columns", "VLOOKUP(4, C1:D1048576, 2)", txt("x4")},
  });
}

TEST(LookupFunctions, IndexMatchChoose) {
  SheetCells cells{{"A1", "a1"}, {"B1", "b1"}, {"C1", "c1"}, {"A2", "a2"}, {"B2", "b2"}, {"C2", "c2"},
                   {"A3", "a3"}, {"B3", "b3"}, {"C3", "c3"}, {"D1", "1"},  {"D2", "2"},  {"D3", "3"},
                   {"D4", "3"},  {"D5", "4"},  {"E1", "5"},  {"E2", "4"},  {"E3", "3"},  {"E4", "2"},
                   {"E5", "1"},  {"F1", "x"},  {"G1", "y"},  {"H1", "z"}};
  // A one-row range is indexed by column, and any other range by row within its first column.
  // MATCH type -1 searches the descending E1:E5. MATCH reads only a range's first column, and a
  // text type counts as 1.
  expect_formulas(cells, {
      {"row and column", "INDEX(A1:C3, 2, 3)", txt("c2")},
      {"column range by row", "INDEX(D1:D5, 3)", num(3)},
      {"single row by column", "INDEX(F1:H1, 3)", txt("z")},
      {"wide range by row", "INDEX(A1:C3, 2)", txt("a2")},
      {"row outside", "INDEX(A1:C3, 4, 1)", err(FormulaError::Ref)},
      {"column outside", "INDEX(A1:C3, 1, 4)", err(FormulaError::Ref)},
      {"row zero", "INDEX(A1:C3, 0, 1)", err(FormulaError::Value)},
      {"reference only", "INDEX(A1:C3)", err(FormulaError::Value)},
      {"error row counts as 0", "INDEX(A1:C3, 1/0, 1)", err(FormulaError::Value)},
      {"not a reference", "INDEX(SUM(A1), 1)", err(FormulaError::Ref)},
      {"no argument", "INDEX()", err(FormulaError::Ref)},
      {"one cell", "INDEX(B2, 1, 1)", txt("b2")},
      {"match exact first of equals", "MATCH(3, D1:D5, 0)", num(3)},
      {"match approximate", "MATCH(3.5, D1:D5)", num(4)},
      {"match below first", "MATCH(0, D1:D5)", err(FormulaError::NotAvailable)},
      {"match descending", "MATCH(3, E1:E5, -1)", num(3)},
      {"match in a row", "MATCH(\"Y\", F1:H1, 0)", num(2)},
      {"match searches the first column only", "MATCH(\"b2\", A1:C3, 0)", err(FormulaError::NotAvailable)},
      {"match first column", "MATCH(\"a3\", A1:C3, 0)", num(3)},
      {"match not a reference", "MATCH(1, 5)", err(FormulaError::NotAvailable)},
      {"match error key is compared", "MATCH(1/0, D1:D5, 0)", err(FormulaError::NotAvailable)},
      {"match text type is 1", "MATCH(3.5, D1:D5, \"x\")", num(4)},
      {"match too few", "MATCH(1)", err(FormulaError::Error)},
      {"choose", "CHOOSE(2, \"a\", \"b\", \"c\")", txt("b")},
      {"choose truncates", "CHOOSE(2.9, \"a\", \"b\")", txt("b")},
      {"choose zero", "CHOOSE(0, \"a\")", err(FormulaError::Value)},
      {"choose past the end", "CHOOSE(3, \"a\", \"b\")", err(FormulaError::Value)},
      {"choose is lazy", "CHOOSE(1, 5, 1/0)", num(5)},
      {"choose error index", "CHOOSE(1/0, 5)", err(FormulaError::Value)},
      {"choose nothing", "CHOOSE()", err(FormulaError::Value)},
  });
}

// The exact index answers what a scan in order answers, for every kind of key against every kind of
// cell: numbers, numeric texts, truth values, texts in other cases, errors, empty texts and blanks.
TEST(LookupFunctions, ExactIndexAgreesWithValuesEqual) {
  // Twelve rows that mix errors, texts differing only in case, truth values, numeric text, empty
  // text, not-a-number and one row with no input.
  const char* column[] = {"=1/0", "x", "TRUE", "", " 2 ", "=\"\"", "2", "true", "=SQRT(-1)", "#num!", "0", "X"};
  SheetCells cells;
  for (int r = 0; r < 12; ++r) {
    if (*column[r] != '\0') {
      cells.emplace_back("A" + std::to_string(r + 1), column[r]);
    }
  }
  // Keys cover the same kinds, plus a reference to the empty Z99 and a text that no row holds.
  const char* keys[] = {"2", "\"2\"", "\"X\"", "TRUE", "1", "0", "\"\"", "1/0", "\"#DIV/0!\"", "\"#NUM!\"",
                        "SQRT(-1)", "\"true\"", "FALSE", "Z99", "\"nothing\""};
  int row = 1;
  for (const char* key : keys) {
    const std::string n = std::to_string(row++);
    // The key sits in column C so that the key and each row are compared as evaluated values.
    cells.emplace_back("C" + n, std::string("=") + key);
    cells.emplace_back("D" + n, "=MATCH(C" + n + ", A1:A12, 0)");
  }
  const EvalSheet sheet(cells);
  for (int r = 1; r < row; ++r) {
    SCOPED_TRACE(keys[r - 1]);
    const std::string n = std::to_string(r);
    const CellValue key = sheet.value("C" + n);
    CellValue expected{FormulaError::NotAvailable};
    // The expected answer is the first row the key equals by values_equal, or #N/A when no row
    // does.
    for (int i = 1; i <= 12; ++i) {
      if (values_equal(sheet.value("A" + std::to_string(i)), key)) {
        expected = CellValue{static_cast<double>(i)};
        break;
      }
    }
    EXPECT_EQ(sheet.value("D" + n), expected);
  }
}

// Lookups whose key column holds formulas, one of them a lookup into the same table: the index never
// reads a cell before a scan in order would, so each formula sees what it would without an index.
TEST(LookupFunctions, ExactIndexWithFormulasInTheKeyColumn) {
  // A2 evaluates to "k" & (1 + 1) = "k2", reading its own table through a lookup for k1. A3 looks
  // up k3, which nothing else in the column equals. C2 must pass A3 on its way to row 4.
  const EvalSheet sheet({{"A1", "k1"}, {"B1", "1"}, {"A2", "=\"k\" & VLOOKUP(\"k1\", A1:B4, 2, 0) + 1"}, {"B2", "2"},
                         {"A3", "=VLOOKUP(\"k3\", A1:B4, 2, 0)"}, {"B3", "3"}, {"A4", "k4"}, {"B4", "4"},
                         {"C1", "=VLOOKUP(\"k2\", A1:B4, 2, 0)"}, {"C2", "=VLOOKUP(\"k4\", A1:B4, 2, 0)"},
                         {"C3", "=MATCH(\"k9\", A1:A4, 0)"}});
  EXPECT_EQ(sheet.value("A2"), CellValue{std::string("k2")});
  EXPECT_EQ(sheet.value("A3"), CellValue{FormulaError::NotAvailable});
  EXPECT_EQ(sheet.value("C1"), CellValue{2.0});
  EXPECT_EQ(sheet.value("C2"), CellValue{4.0});
  EXPECT_EQ(sheet.value("C3"), CellValue{FormulaError::NotAvailable});
}

TEST(LookupFunctions, ManyExactLookupsIntoOneTable) {
  SheetCells cells;
  for (int r = 1; r <= 200; ++r) {
    // 211 is prime and 37 is not a multiple of it, so rows 1..200 get 200 distinct keys between 1
    // and 210. Lookups of keys 211 to 220, keys no row produces, and the key of row 50 all expect
    // #N/A.
    const int key = (r * 37) % 211;
    cells.emplace_back("A" + std::to_string(r), std::to_string(key));
    cells.emplace_back("B" + std::to_string(r), "v" + std::to_string(r));
  }
  cells.emplace_back("A50", "=1/0");  // replaces key (50 * 37) % 211
  for (int r = 1; r <= 220; ++r) {
    cells.emplace_back("D" + std::to_string(r), std::to_string(r));
    cells.emplace_back("E" + std::to_string(r), "=VLOOKUP(D" + std::to_string(r) + ", $A$1:$B$200, 2, 0)");
  }
  const EvalSheet sheet(cells);
  for (int key = 1; key <= 220; ++key) {
    SCOPED_TRACE(key);
    CellValue expected{FormulaError::NotAvailable};
    for (int r = 1; r <= 200; ++r) {
      // Row 50 is skipped to match the error placed in A50.
      if (r != 50 && (r * 37) % 211 == key) {
        expected = CellValue{"v" + std::to_string(r)};
        break;
      }
    }
    EXPECT_EQ(sheet.value("E" + std::to_string(key)), expected);
  }
}

}  // namespace
}  // namespace sheets::formula::testing
