/*
 * Tests the sparse row record behind interchange export and the function that builds it from a
 * sheet's inputs, formats and evaluated values. Rows keep a length and only their filled cells. A
 * dense view expands each row to its length with empty slots, and equality does not depend on how
 * the rows were added. The build tests pin down the grid size, the text each kind of value
 * becomes, and the typed fields kept next to that text.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "doc/interchange_build.h"
#include "doc/interchange_sheet.h"
#include "formula/evaluator.h"

namespace sheets::doc {
namespace {

using model::CellRef;
using model::CellValue;
using model::NumberFormat;

// A cell holding only text: no formula, a default format and no typed value.
InterchangeCell text_cell(std::string text) { return InterchangeCell{std::move(text), std::nullopt, {}}; }

TEST(InterchangeSheetRecord, SparseRowsKeepTheGridContract) {
  InterchangeSheet sheet("S");
  // A row of length 3 whose cells are given out of column order; reads return them sorted by
  // column.
  sheet.push_row(3, {{2, text_cell("c")}, {0, text_cell("a")}});
  // Two empty rows of length 3 each, making rows 1 and 2.
  sheet.push_empty_rows(2, 3);
  // Row 3 has length 1 but no cells, so row_count is 4.
  sheet.push_row(1, {});
  EXPECT_EQ(sheet.row_count(), 4u);
  EXPECT_EQ(sheet.row_length(0), 3u);
  EXPECT_EQ(sheet.row_length(2), 3u);
  EXPECT_EQ(sheet.row_length(3), 1u);
  EXPECT_EQ(sheet.row_length(4), 0u) << "beyond the last row";
  ASSERT_EQ(sheet.row_cells(0).size(), 2u);
  EXPECT_EQ(sheet.row_cells(0)[0].col, 0u) << "cells come back in column order";
  ASSERT_NE(sheet.cell(0, 2), nullptr);
  EXPECT_EQ(sheet.cell(0, 2)->text, "c");
  EXPECT_EQ(sheet.cell(0, 1), nullptr);
  EXPECT_EQ(sheet.cell(0, 9), nullptr) << "beyond the row's end";
  EXPECT_TRUE(sheet.row_cells(2).empty());

  // Each row is expanded to its own length, so row 0 has three slots with "a" and "c" at columns 0
  // and 2.
  InterchangeSheet::DenseRows dense = {
      {text_cell("a"), std::nullopt, text_cell("c")}, {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},      {std::nullopt}};
  EXPECT_EQ(sheet.dense_rows(), dense);
  // The sheet name is part of equality, as the next line shows with "T".
  EXPECT_EQ(InterchangeSheet::from_rows("S", dense), sheet) << "equal however the rows were pushed";
  EXPECT_NE(InterchangeSheet::from_rows("T", dense), sheet);
}

TEST(InterchangeSheetRecord, StreamedRowsEqualPushedRows) {
  InterchangeSheet streamed("S");
  // Two empty rows of length 2, matching push_empty_rows(1, 2) and the row that add_cell then
  // widens.
  streamed.begin_row(2);
  streamed.begin_row(2);
  streamed.add_cell(4, text_cell("e"));  // lengthens the row, splits it from the empty row before
  streamed.add_cell(1, text_cell("old"));
  streamed.add_cell(1, text_cell("b"));  // replaces
  // Starting a row closes the previous one; this third row stays empty with length 2.
  streamed.begin_row(2);

  InterchangeSheet pushed("S");
  pushed.push_empty_rows(1, 2);
  pushed.push_row(5, {{1, text_cell("b")}, {4, text_cell("e")}});
  pushed.push_row(2, {});
  EXPECT_EQ(streamed, pushed);
  EXPECT_EQ(streamed.dense_rows(),
            (InterchangeSheet::DenseRows{{std::nullopt, std::nullopt},
                                         {std::nullopt, text_cell("b"), std::nullopt, std::nullopt, text_cell("e")},
                                         {std::nullopt, std::nullopt}}));
}

TEST(InterchangeSheetRecord, Extensions) {
  EXPECT_EQ(interchange_extension(InterchangeFormat::Csv), "csv");
  EXPECT_EQ(interchange_extension(InterchangeFormat::Xlsx), "xlsx");
  EXPECT_EQ(interchange_extension(InterchangeFormat::Ods), "ods");
}

// CellRef takes the column first: {2, 1} is row 1, column 2. The grid spans 2 rows by 3 columns
// and every row gets the widest length. The format at {9, 9} has no input, so it neither widens
// the grid nor makes a cell.
TEST(BuildInterchangeSheet, GridComesFromTheInputs) {
  CellMap<std::string> inputs{{CellRef{0, 0}, "a"}, {CellRef{2, 1}, "c"}};
  CellMap<NumberFormat> formats{{CellRef{2, 1}, NumberFormat::of(model::NumberFormatKind::Percent)},
                                {CellRef{9, 9}, NumberFormat::of(model::NumberFormatKind::Number)}};
  InterchangeSheet sheet = build_interchange_sheet("S", inputs, formats, {});
  InterchangeCell c = text_cell("c");
  c.format = NumberFormat::of(model::NumberFormatKind::Percent);
  EXPECT_EQ(sheet.dense_rows(), (InterchangeSheet::DenseRows{{text_cell("a"), std::nullopt, std::nullopt},
                                                             {std::nullopt, std::nullopt, c}}));
  EXPECT_EQ(sheet.name, "S");

  // With no inputs the grid is still one row of one empty slot, and the formats alone add nothing.
  InterchangeSheet empty = build_interchange_sheet("E", {}, formats, {});
  EXPECT_EQ(empty.dense_rows(), (InterchangeSheet::DenseRows{{std::nullopt}}));
}

// InterchangeCell fields run: text, formula, format, number, boolean, error. The text is what the
// value shows, and typed fields are set only for finite numbers, booleans and errors. Infinity
// shows "∞" and NaN shows "#NUM!", but neither keeps a number or an error. A text "TRUE" stays
// text. 0.1 + 0.2 shows as "0.3" while the number keeps the exact sum. Without a value, the input
// text is shown, or an empty text for a formula.
TEST(BuildInterchangeSheet, CellTexts) {
  struct Case {
    const char* what;
    std::string input;
    std::optional<CellValue> value;
    InterchangeCell expected;
  };
  const Case cases[] = {
      {"number", "12", CellValue{12.0}, {"12", std::nullopt, {}, 12.0}},
      {"formula with a number", "=A1*2", CellValue{0.1 + 0.2}, {"0.3", "=A1*2", {}, 0.1 + 0.2}},
      {"infinite number", "=1E308*10", CellValue{HUGE_VAL}, {"∞", "=1E308*10", {}}},
      {"formula with an error", "=1/0", CellValue{model::FormulaError::DivZero},
       {"#DIV/0!", "=1/0", {}, std::nullopt, std::nullopt, model::FormulaError::DivZero}},
      {"formula with a text", "=\"x\"", CellValue{std::string("x")}, {"x", "=\"x\"", {}}},
      {"formula with a boolean", "=TRUE", CellValue{true}, {"TRUE", "=TRUE", {}, std::nullopt, true}},
      {"formula with FALSE", "=1>2", CellValue{false}, {"FALSE", "=1>2", {}, std::nullopt, false}},
      {"formula with the text TRUE", "=\"TRUE\"", CellValue{std::string("TRUE")}, {"TRUE", "=\"TRUE\"", {}}},
      {"formula without a value", "=A1", std::nullopt, {"", "=A1", {}}},
      {"plain text", "hello", CellValue{std::string("hello")}, {"hello", std::nullopt, {}}},
      {"apostrophe keeps digits", "'007", CellValue{std::string("007")}, {"007", std::nullopt, {}}},
      {"apostrophe keeps a formula text", "'=1", CellValue{std::string("=1")}, {"=1", std::nullopt, {}}},
      {"text without a value", "TRUE", std::nullopt, {"TRUE", std::nullopt, {}}},
      {"not-a-number", "=0/0*0", CellValue{std::nan("")}, {"#NUM!", "=0/0*0", {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<formula::CellValues::Entry> entries;
    // Cases without a value leave the evaluator results empty, so the builder must fall back on
    // the input alone.
    if (c.value) entries.emplace_back(CellRef{0, 0}, *c.value);
    formula::CellValues values(std::move(entries));
    // The input sits at row 0, column 0, so cell(0, 0) is the one to compare.
    InterchangeSheet sheet = build_interchange_sheet("S", {{CellRef{0, 0}, c.input}}, {}, values);
    ASSERT_NE(sheet.cell(0, 0), nullptr);
    EXPECT_EQ(*sheet.cell(0, 0), c.expected);
  }
}

TEST(BuildInterchangeSheet, TakesTheEvaluatorsValues) {
  CellMap<std::string> inputs{{CellRef{0, 0}, "12"}, {CellRef{0, 1}, "=1/0"}, {CellRef{0, 2}, "'007"}};
  // Values from the real evaluator: "'007" yields the text "007" with the apostrophe dropped, and
  // "=1/0" yields the DivZero error.
  InterchangeSheet sheet = build_interchange_sheet("S", inputs, {}, formula::evaluate_sheet(inputs));
  EXPECT_EQ(sheet.dense_rows(), (InterchangeSheet::DenseRows{{InterchangeCell{"12", std::nullopt, {}, 12.0}},
                                                             {InterchangeCell{"#DIV/0!", "=1/0", {}, std::nullopt, std::nullopt, model::FormulaError::DivZero}},
                                                             {text_cell("007")}}));
}

// An input in the last column of the last row makes the sheet report the maximum grid size. Its
// cells still exist only where an input exists, as the empty row 5 shows.
TEST(BuildInterchangeSheet, FarInputDoesNotAllocateTheGrid) {
  CellRef far{model::kMaxColumns - 1, model::kMaxRows - 1};
  InterchangeSheet sheet = build_interchange_sheet("S", {{far, "x"}, {CellRef{1, 0}, "y"}}, {}, {});
  EXPECT_EQ(sheet.row_count(), model::kMaxRows);
  // Samples the first, second, middle and last rows; each must report the full column count even
  // though only two rows hold a cell.
  for (std::size_t row : {std::size_t{0}, std::size_t{1}, std::size_t{model::kMaxRows / 2}, sheet.row_count() - 1}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(sheet.row_length(row), model::kMaxColumns);
  }
  ASSERT_NE(sheet.cell(far.row, far.col), nullptr);
  EXPECT_EQ(sheet.cell(far.row, far.col)->text, "x");
  // CellRef{1, 0} is column 1 of row 0.
  EXPECT_EQ(sheet.cell(0, 1)->text, "y");
  EXPECT_EQ(sheet.row_cells(5).size(), 0u);
}

}  // namespace
}  // namespace sheets::doc
