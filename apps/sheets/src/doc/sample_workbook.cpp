/*
 * Fills a document with a two-sheet sample workbook, "Budget" and then "Sales". For each sheet, a
 * SheetWriter collects raw inputs and number formats in a map keyed by cell reference, then passes
 * them all to write_cells in one call. A format set after an input lands on the same map entry.
 * Failures of sheet creation and writes are checked only by asserts.
 */
#include "doc/sample_workbook.h"

#include <array>
#include <cassert>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "model/cell_ref.h"
#include "model/number_format.h"

namespace sheets::doc {
namespace {

using model::Currency;
using model::DateFormat;
using model::NumberFormat;
using model::NumberFormatKind;

struct BudgetRow {
  std::string_view name;
  // Jan, Feb and Mar, written to columns B, C and D.
  std::array<double, 3> months;
};
struct SalesRow {
  std::string_view region;
  // Q1 to Q4, written to columns B to E.
  std::array<double, 4> quarters;
};

constexpr std::array<BudgetRow, 5> kBudgetRows{{
    {"Rent", {1200, 1200, 1200}},
    {"Groceries", {420, 460, 510}},
    {"Utilities", {180, 165, 200}},
    {"Transport", {90, 110, 95}},
    {"Entertainment", {150, 200, 175}},
}};

constexpr std::array<SalesRow, 4> kSalesRows{{
    {"North", {12000, 13500, 14200, 15800}},
    {"South", {9800, 10200, 9900, 11500}},
    {"East", {15200, 16100, 17400, 18900}},
    {"West", {8400, 9100, 9700, 10800}},
}};

// The shortest decimal text that reads back as the same number: 1200, not 1200.0.
std::string number_input(double value) {
  // Wide enough for the shortest form of any double.
  char digits[32];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

// Row 2 becomes "2", for building names such as "A2".
std::string row_text(std::uint32_t row) { return number_input(static_cast<double>(row)); }

// The sample's texts are fixed and valid UTF-8, so the document has no reason to refuse them.
void written(const crdt::Result<void>& result) {
  assert(result && "the sample workbook's writes are valid");
  (void)result;
}

std::uint64_t added(const crdt::Result<std::uint64_t>& sheet) {
  assert(sheet && "the sample workbook's sheets are valid");
  // Sheet 0 is used when asserts are compiled out.
  return sheet.value_or(0);
}

// Gathers a new sheet's cells, then writes them all at once with `write`.
class SheetWriter {
 public:
  SheetWriter(crdt::Document& doc, std::uint64_t sheet) : doc_(doc), sheet_(sheet) {}

  // Creates the cell's entry when it is new; only the raw text is replaced, so a format set
  // earlier stays.
  void input(std::string_view a1, std::string_view raw) { cells_[at(a1)].raw = raw; }
  // The same input pattern along one row, starting at `first` (column letters and row number).
  void inputs(std::string_view first, std::initializer_list<std::string_view> raws) {
    auto ref = at(first);
    // The comma steps one column after each input, so inputs("A9", {"Monthly budget", "2600"})
    // fills A9 and B9.
    for (auto raw : raws) cells_[ref].raw = raw, ++ref.col;
  }
  // Every cell of the rectangle from `first` to `last`.
  void format(std::string_view first, std::string_view last, NumberFormat format) {
    auto from = at(first);
    auto to = at(last);
    for (auto row = from.row; row <= to.row; ++row) {
      // Both bounds are inclusive. A formatted cell with no input, such as Sales G6, is written
      // with empty raw text.
      for (auto col = from.col; col <= to.col; ++col) cells_[{col, row}].format = format;
    }
  }
  void format(std::string_view cell, NumberFormat format) { this->format(cell, cell, format); }

  void write() {
    std::vector<CellWrite> writes;
    writes.reserve(cells_.size());
    // The map's order hands write_cells the cells sorted by CellRef.
    for (const auto& [ref, cell] : cells_) writes.push_back(CellWrite{ref, cell.raw, cell.format});
    written(write_cells(doc_, sheet_, writes));
  }

 private:
  struct Cell {
    std::string raw;
    std::optional<NumberFormat> format;
  };

  static model::CellRef at(std::string_view a1) {
    auto ref = model::parse_a1_name(a1);
    assert(ref && "sample workbook cell names are valid");
    // CellRef{} is used when asserts are compiled out.
    return ref.value_or(model::CellRef{});
  }

  crdt::Document& doc_;
  std::uint64_t sheet_;
  std::map<model::CellRef, Cell> cells_;
};

void write_budget(crdt::Document& doc) {
  SheetWriter sheet(doc, added(add_sheet_named(doc, "Budget")));
  sheet.inputs("A1", {"Category", "Jan", "Feb", "Mar", "Q1 Total", "Average", "Updated"});
  // Row 1 holds the headers, so the five rows fill 2 to 6 and the totals go in row 7.
  std::uint32_t row = 2;
  for (const auto& data : kBudgetRows) {
    const std::string r = row_text(row);
    sheet.input("A" + r, data.name);
    sheet.input("B" + r, number_input(data.months[0]));
    sheet.input("C" + r, number_input(data.months[1]));
    sheet.input("D" + r, number_input(data.months[2]));
    sheet.input("E" + r, "=SUM(B" + r + ":D" + r + ")");
    sheet.input("F" + r, "=AVERAGE(B" + r + ":D" + r + ")");
    ++row;
  }
  sheet.input("G2", "2024-01-15");
  // B7 to D7 sum each month, E7 sums the row totals, and F7 averages the three monthly totals.
  sheet.inputs("A7", {"Total", "=SUM(B2:B6)", "=SUM(C2:C6)", "=SUM(D2:D6)", "=SUM(E2:E6)", "=AVERAGE(B7:D7)"});
  sheet.inputs("A9", {"Monthly budget", "2600"});
  // January's total B7 is 1200+420+180+90+150 = 2040, below the 2600 in B9, so this shows "OK".
  sheet.inputs("A10", {"Over budget?", "=IF(B7>B9,\"OVER\",\"OK\")"});
  // With the data above, 2600 - 2040 = 560.
  sheet.inputs("A11", {"Headroom", "=B9-B7"});
  sheet.inputs("A12", {"Tax set-aside", "0.18"});

  sheet.format("B12", NumberFormat::of(NumberFormatKind::Percent));
  sheet.format("B2", "E7", NumberFormat::of(Currency::USD));
  sheet.format("F2", "F7", NumberFormat::of(NumberFormatKind::Number));
  sheet.format("B9", NumberFormat::of(Currency::USD));
  sheet.format("B11", NumberFormat::of(Currency::USD));
  sheet.format("G2", NumberFormat::of(DateFormat::ISO));
  sheet.write();
}

void write_sales(crdt::Document& doc) {
  SheetWriter sheet(doc, added(add_sheet_named(doc, "Sales")));
  sheet.inputs("A1", {"Region", "Q1", "Q2", "Q3", "Q4", "Year", "Growth"});
  // The four regions fill rows 2 to 5, and the totals go in row 6.
  std::uint32_t row = 2;
  for (const auto& data : kSalesRows) {
    const std::string r = row_text(row);
    sheet.input("A" + r, data.region);
    for (std::uint32_t q = 0; q < data.quarters.size(); ++q) {
      // Column and row are passed zero-based alongside the A1 names, so q = 0 on row 2 gives (1,
      // 1), the cell beside "A2".
      sheet.input(model::cell_a1_name(1 + q, row - 1), number_input(data.quarters[q]));
    }
    sheet.input("F" + r, "=SUM(B" + r + ":E" + r + ")");
    // Q4 over Q1: North gives (15800-12000)/12000 ≈ 0.317, shown as a percent.
    sheet.input("G" + r, "=(E" + r + "-B" + r + ")/B" + r);
    ++row;
  }
  sheet.inputs("A6", {"Total", "=SUM(B2:B5)", "=SUM(C2:C5)", "=SUM(D2:D5)", "=SUM(E2:E5)", "=SUM(F2:F5)"});

  // The rectangle includes the total row and the Year column F.
  sheet.format("B2", "F6", NumberFormat::of(Currency::EUR));
  sheet.format("G2", "G6", NumberFormat::of(NumberFormatKind::Percent));
  sheet.write();
}

}  // namespace

void write_sample_workbook(crdt::Document& doc) {
  write_budget(doc);
  write_sales(doc);
}

}  // namespace sheets::doc
