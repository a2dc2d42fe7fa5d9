// What the XLSX and ODS readers share: their limits, the conversion of file values and formulas into
// interchange cells, and the sparse sheet builder they feed row by row.
//
// Numbers keep every digit (`canonical_number_text`), dates and times become serial numbers with a date
// or time format, and a text cell whose text would read as something else when typed ("007", "TRUE",
// "=1+1") is stored the way typing an apostrophe and the text stores it ("'007"), so it stays text.
//
//   convert_imported_formula("of:=SUM([.A1:.B2];[$Sheet2.C3])", InterchangeFormat::Ods)
//       == "=SUM(A1:B2,Sheet2!C3)"
//   imported_text("007") == "'007";  imported_text("plain") == "plain"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "doc/interchange_sheet.h"
#include "interchange/file_io.h"
#include "model/number_format.h"

namespace sheets::interchange {

struct ReadLimits {
  // Bytes inflated from one archive, over all its entries.
  std::uint64_t inflated_bytes = std::uint64_t{512} << 20;
  // Populated cells over all sheets of one file, repeated cells counted once per repetition (the
  // import's own limit).
  std::uint64_t cells = 65'536;
  // Bytes of one cell's text or formula (what one cell input may hold).
  std::uint64_t cell_bytes = 32'768;
  // Bytes of cell text and formulas over the whole file, charged for every cell that holds them:
  // a repeated cell and each use of a shared string count again (what one import may hold).
  std::uint64_t text_bytes = 8'388'608;
  // Element nesting in any XML part.
  std::size_t xml_depth = 256;
  // Items of the small parts that describe a workbook (relationships, sheets, cell formats, number
  // formats), each counted per part. Shared strings are capped by `cells`: more could never be used.
  std::uint64_t part_items = 65'536;
};

// What one read took, for the tests and benchmarks that hold the readers to their limits.
struct ReadCounters {
  std::uint64_t inflated_bytes = 0;
  std::uint64_t cells = 0;
  std::uint64_t text_bytes = 0;
  // The shared strings of an XLSX file, held once however often they are used.
  std::uint64_t shared_string_bytes = 0;
};

using ImportedSheets = tl::expected<std::vector<doc::InterchangeSheet>, std::string>;

// The system's formula text for a formula read from a file: white space trimmed, one "of:", "oooc:" or
// "msoxl:" prefix and one "=" removed, "_xlfn." and "_xlws." removed, every bracketed reference
// ("[.A1]", "[.A1:.B2]", "[$Sheet2.$C$3]", "[Col]") replaced by its plain form (another sheet's
// reference keeps its sheet as "Sheet2!$C$3"), and for ODS ";" between arguments read as ",". Quoted
// strings are copied unchanged. The result begins with "=".
std::string convert_imported_formula(std::string_view text, doc::InterchangeFormat format);

// The raw text that keeps a file's text cell a text: the text itself when typing it stores it as that
// text, otherwise the apostrophe and the text.
std::string imported_text(std::string text);

// A text cell of a file without a formula (Text format, `imported_text`).
doc::InterchangeCell text_cell(std::string text);
// A number through the precision-keeping number text, with the format given.
doc::InterchangeCell number_cell(double value, model::NumberFormat format = {});
// "TRUE" or "FALSE" with the Boolean format.
doc::InterchangeCell boolean_cell(bool value);
// An error value: the text "#" and the error's name ("#DIV/0!" reads "#Div0", "#N/A" "#NA"); a text the
// error table does not know is kept as it is. Text format.
doc::InterchangeCell error_cell(std::string_view error);

// "2024-03-05", "2024-03-05T10:30:00", "2024-03-05T10:30:00.5" (a zone suffix is ignored) to a serial;
// nothing for any other text.
std::optional<double> parse_iso_date_time(std::string_view text);
// "PT10H30M00S", "-PT1H", "P1DT2H30M", "PT0.5S" to days; nothing for years, months or other text.
std::optional<double> parse_iso_duration(std::string_view text);

// Counts populated cells and the bytes of their texts over a whole file.
class ReadBudget {
 public:
  explicit ReadBudget(const ReadLimits& limits) : limits_(limits) {}

  const ReadLimits& limits() const { return limits_; }
  std::uint64_t cells() const { return cells_; }
  std::uint64_t text_bytes() const { return text_bytes_; }

  // Takes `count` cells; fails with the cell-count message when fewer are left.
  tl::expected<void, std::string> take_cells(std::uint64_t count);
  // Takes `count` times `bytes` of text for cells whose first is at `col`, `row` of `sheet`; fails with
  // the text message naming them when less is left.
  tl::expected<void, std::string> take_text(std::uint64_t count, std::uint64_t bytes, std::string_view sheet,
                                            std::uint64_t col, std::uint64_t row);

 private:
  ReadLimits limits_;
  std::uint64_t cells_ = 0;
  std::uint64_t text_bytes_ = 0;
};

// Builds one sheet row by row, keeping every cell at its position in the file. Rows before the first
// populated row and between populated rows are empty runs; trailing empty rows and trailing empty cells
// of a row are dropped, so the sheet ends at its last populated cell. Cost follows populated cells.
class SheetBuilder {
 public:
  SheetBuilder(std::string name, ReadBudget& budget);

  const std::string& name() const { return sheet_.name; }
  const ReadLimits& limits() const { return budget_.limits(); }
  // Fails with the cell-size message naming this sheet and the cell at `col` of the row being read when
  // `bytes` is more than one cell may hold; readers check while a text is still growing.
  tl::expected<void, std::string> check_cell_bytes(std::uint64_t col, std::uint64_t bytes) const;

  // The zero-based row that the next `end_row` completes.
  std::uint64_t next_row() const { return next_row_; }
  // Leaves `count` rows empty.
  void skip_rows(std::uint64_t count) {
    // Saturating: a row past the grid is refused when it gets a cell.
    next_row_ = count > UINT64_MAX - next_row_ ? UINT64_MAX : next_row_ + count;
    pending_empty_ = count > UINT64_MAX - pending_empty_ ? UINT64_MAX : pending_empty_ + count;
  }
  // A cell of the row being read; columns may come in any order, a repeated column replaces. The cell
  // and its text are charged to the budget.
  tl::expected<void, std::string> add(std::uint64_t col, doc::InterchangeCell cell);
  // Completes the row and repeats it `repeat` times (an empty row repeated is an empty run); every
  // repetition is charged to the budget before any is built.
  tl::expected<void, std::string> end_row(std::uint64_t repeat = 1);

  doc::InterchangeSheet finish() &&;

 private:
  doc::InterchangeSheet sheet_;
  ReadBudget& budget_;
  std::uint64_t next_row_ = 0;
  std::uint64_t pending_empty_ = 0;
  std::vector<doc::InterchangeEntry> row_;
  std::uint64_t row_bytes_ = 0;
};

// "B7" for a zero-based position; one past the grid is named at the grid's edge.
std::string cell_name(std::uint64_t col, std::uint64_t row);

// The bytes a cell is charged for: its text and its formula.
std::uint64_t cell_bytes(const doc::InterchangeCell& cell);

}  // namespace sheets::interchange
