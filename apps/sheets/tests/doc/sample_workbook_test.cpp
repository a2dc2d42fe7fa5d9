/*
 * Checks the workbook that write_sample_workbook builds. The fixture writes it into a fresh
 * document, then reads snapshots of sheet 0 and sheet 1, with USD as the fallback currency. The
 * tests compare three things against fixed expectations: the raw input texts, the stored number
 * formats, and the values the formula evaluator computes from those inputs. Each sheet's exact
 * count of inputs and formats is also checked.
 */
#include "doc/sample_workbook.h"

#include <gtest/gtest.h>

#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "formula/evaluator.h"
#include "model/cell_ref.h"
#include "model/number_format.h"

namespace sheets::doc {
namespace {

using model::CellValue;
using model::Currency;
using model::NumberFormat;
using model::NumberFormatKind;

// Unwraps the parse result with value(), so every name in the case tables must be a valid A1 name.
model::CellRef at(std::string_view a1) { return model::parse_a1_name(a1).value(); }

class SampleWorkbook : public ::testing::Test {
 protected:
  // The snapshots are read once, after the write, so every test compares against the same two
  // copies of the sheet data.
  SampleWorkbook() {
    write_sample_workbook(doc);
    budget = read_sheet_snapshot(doc, 0, Currency::USD);
    sales = read_sheet_snapshot(doc, 1, Currency::USD);
  }
  crdt::Document doc;
  SheetSnapshot budget, sales;
};

TEST_F(SampleWorkbook, SheetsAndInputs) {
  EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Budget", "Sales"}));
  struct Case {
    const SheetSnapshot* sheet;
    const char* cell;
    const char* input;
  };
  const Case cases[] = {
      {&budget, "A1", "Category"},   {&budget, "G1", "Updated"},       {&budget, "A6", "Entertainment"},
      {&budget, "B2", "1200"},       {&budget, "D3", "510"},           {&budget, "E4", "=SUM(B4:D4)"},
      {&budget, "F6", "=AVERAGE(B6:D6)"}, {&budget, "G2", "2024-01-15"}, {&budget, "F7", "=AVERAGE(B7:D7)"},
      {&budget, "B9", "2600"},       {&budget, "B10", "=IF(B7>B9,\"OVER\",\"OK\")"}, {&budget, "B11", "=B9-B7"},
      {&budget, "A12", "Tax set-aside"}, {&budget, "B12", "0.18"},
      {&sales, "A1", "Region"},      {&sales, "G1", "Growth"},         {&sales, "E5", "10800"},
      {&sales, "B3", "9800"},        {&sales, "F3", "=SUM(B3:E3)"},    {&sales, "G5", "=(E5-B5)/B5"},
      {&sales, "F6", "=SUM(F2:F5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    // ASSERT_NE inside the loop ends the whole test at the first missing cell, and SCOPED_TRACE
    // names that cell in the failure.
    auto found = c.sheet->inputs.find(at(c.cell));
    ASSERT_NE(found, c.sheet->inputs.end());
    EXPECT_EQ(found->second, c.input);
  }
  // The exact totals, 52 here and 41 for Sales, catch inputs written beyond the sampled cells,
  // which the lookups above would not notice.
  EXPECT_EQ(budget.inputs.size(), 7u + 5 * 6 + 1 + 6 + 2 * 4);
  EXPECT_EQ(sales.inputs.size(), 7u + 4 * 7 + 6);
}

TEST_F(SampleWorkbook, Formats) {
  const NumberFormat usd = NumberFormat::of(Currency::USD);
  const NumberFormat eur = NumberFormat::of(Currency::EUR);
  const NumberFormat percent = NumberFormat::of(NumberFormatKind::Percent);
  struct Case {
    const SheetSnapshot* sheet;
    const char* cell;
    std::optional<NumberFormat> format;
  };
  const Case cases[] = {
      {&budget, "B2", usd},     {&budget, "E7", usd},  {&budget, "F2", NumberFormat::of(NumberFormatKind::Number)},
      {&budget, "B9", usd},     {&budget, "B11", usd}, {&budget, "B12", percent},
      {&budget, "G2", NumberFormat::of(model::DateFormat::ISO)}, {&budget, "B10", std::nullopt},
      {&budget, "A2", std::nullopt}, {&sales, "B2", eur}, {&sales, "F6", eur}, {&sales, "G6", percent},
      {&sales, "A6", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    auto found = c.sheet->formats.find(at(c.cell));
    // A case with no format requires the cell to have no entry at all; B10 holds a text-valued
    // formula and A2 a label.
    if (!c.format) {
      EXPECT_EQ(found, c.sheet->formats.end());
    } else {
      ASSERT_NE(found, c.sheet->formats.end());
      EXPECT_EQ(found->second, *c.format);
    }
  }
  // Budget must hold 34 format entries (1+24+6+1+1+1) and Sales 30 (25+5).
  EXPECT_EQ(budget.formats.size(), 1u + 4 * 6 + 6 + 1 + 1 + 1);
  EXPECT_EQ(sales.formats.size(), 5u * 5 + 5);
  EXPECT_EQ(format_id_string(usd), "currency:USD");
}

TEST_F(SampleWorkbook, EvaluatesToTheKnownTotals) {
  // Values are computed only from the input texts; the snapshot's formats play no part in
  // evaluation.
  const auto budget_values = formula::evaluate_sheet(budget.inputs);
  const auto sales_values = formula::evaluate_sheet(sales.inputs);
  struct Case {
    const formula::CellValues* values;
    const char* cell;
    CellValue expected;
  };
  // EXPECT_EQ compares the values exactly, so G2 is written as the same division the sheet
  // performs rather than as a rounded decimal.
  const Case cases[] = {
      {&budget_values, "E2", CellValue(3600.0)}, {&budget_values, "B7", CellValue(2040.0)},
      {&budget_values, "E7", CellValue(6355.0)}, {&budget_values, "B10", CellValue(std::string("OK"))},
      {&budget_values, "B11", CellValue(560.0)}, {&sales_values, "F2", CellValue(55500.0)},
      {&sales_values, "G2", CellValue(3800.0 / 12000.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    auto found = c.values->find(at(c.cell));
    ASSERT_NE(found, c.values->end());
    EXPECT_EQ(found->second, c.expected);
  }
}

}  // namespace
}  // namespace sheets::doc
