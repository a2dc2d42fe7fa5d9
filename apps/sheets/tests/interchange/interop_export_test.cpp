// Our own XLSX and ODS files opened by LibreOffice: a sheet of numbers, texts, truth values, formulas,
// dates and times is exported the way the window exports it, converted by LibreOffice headless to CSV,
// and every cell must show the value we wrote. Skipped with a message where LibreOffice is absent.
#include <cmath>
#include <map>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "interchange/csv.h"
#include "interchange/interchange_worker.h"
#include "interchange_fixture.h"
#include "model/cell_ref.h"
#include "model/numeric.h"
#include "model/typed_input.h"
#include "soffice.h"

namespace sheets::interchange {
namespace {

namespace fs = std::filesystem;
using model::CellRef;
using model::NumberFormat;
using model::NumberFormatKind;

// What LibreOffice must show in a cell: a text as it stands, a truth value as its word, or a number
// (dates and times as their serials).
struct Shown {
  enum class Kind { Text, Truth, Number } kind;
  std::string text;
  double number = 0;
};
Shown text(std::string t) { return {Shown::Kind::Text, std::move(t)}; }
Shown truth(bool b) { return {Shown::Kind::Truth, b ? "TRUE" : "FALSE"}; }
Shown number(double x) { return {Shown::Kind::Number, "", x}; }

struct ExportedCell {
  CellRef cell;
  std::string input;
  std::optional<NumberFormat> format;
  Shown shown;
};

const std::vector<ExportedCell>& exported_cells() {
  static const std::vector<ExportedCell> cells{
      // numbers
      {{0, 0}, "42", {}, number(42)},
      {{1, 0}, "-3.5", {}, number(-3.5)},
      {{2, 0}, "0.1", {}, number(0.1)},
      {{3, 0}, "1234567.5", NumberFormat::of(NumberFormatKind::Number), number(1234567.5)},
      {{4, 0}, "0.00001234", {}, number(0.00001234)},
      {{5, 0}, "5", NumberFormat::of(model::Currency::EUR), number(5)},
      {{6, 0}, "0.5", NumberFormat::of(NumberFormatKind::Percent), number(0.5)},
      // texts, including ones that would read as something else
      {{0, 1}, "hello", {}, text("hello")},
      {{1, 1}, "'007", {}, text("007")},
      {{2, 1}, "a, \"b\"", {}, text("a, \"b\"")},
      {{3, 1}, "'=1+1", {}, text("=1+1")},
      {{4, 1}, "ünï € 😀", {}, text("ünï € 😀")},
      {{5, 1}, "two; parts", {}, text("two; parts")},
      // truth values
      {{0, 2}, "TRUE", NumberFormat::of(NumberFormatKind::Boolean), truth(true)},
      {{1, 2}, "FALSE", NumberFormat::of(NumberFormatKind::Boolean), truth(false)},
      // formulas
      {{0, 3}, "=A1*2", {}, number(84)},
      {{1, 3}, "=SUM(A1:C1)", {}, number(38.6)},
      {{2, 3}, "=IF(A1>40,\"big\",\"small\")", {}, text("big")},
      {{3, 3}, "=CONCATENATE(\"a;b\",B2)", {}, text("a;b007")},
      {{4, 3}, "=A1>10", {}, truth(true)},
      {{5, 3}, "=ROUND(C1*3,2)", {}, number(0.3)},
      {{6, 3}, "=A5+1", {}, number(45357)},
      // dates and times
      {{0, 4}, "45356", NumberFormat::of(model::DateFormat::ISO), number(45356)},
      {{1, 4}, "0.4375", NumberFormat::of(model::TimeFormat::H24), number(0.4375)},
      // LibreOffice shows a date's time of day beside it in its CSV
      {{2, 4}, "45356.75", NumberFormat::of(model::DateFormat::ISO), text("2024-03-05 18:00:00")},
  };
  return cells;
}

doc::SheetSnapshot exported_sheet() {
  doc::SheetSnapshot snapshot;
  snapshot.name = "Values";
  for (const ExportedCell& c : exported_cells()) {
    snapshot.inputs.emplace(c.cell, c.input);
    if (c.format) snapshot.formats.emplace(c.cell, *c.format);
  }
  return snapshot;
}

// Whether LibreOffice's CSV field shows the value. Dates and times carry their format's form in the
// CSV ("2024-03-05", "10:30:00"), which typed input reads back to the serial.
bool shows(const Shown& expected, const std::string& field) {
  switch (expected.kind) {
    case Shown::Kind::Text:
    case Shown::Kind::Truth:
      return field == expected.text;
    case Shown::Kind::Number: {
      const auto read = model::parse_decimal(model::parse_typed_input(field, model::Currency::USD).raw);
      return read && std::fabs(*read - expected.number) <= 1e-12 * std::max(1.0, std::fabs(expected.number));
    }
  }
  return false;
}

TEST(LibreOfficeReadsOurExports, EveryCellShowsTheValueWeWrote) {
  const auto soffice = testing::find_soffice();
  if (!soffice) GTEST_SKIP() << testing::kSofficeMissing;
  testing::TempDir dir;
  std::vector<fs::path> files;
  for (InterchangeFormat format : {InterchangeFormat::Xlsx, InterchangeFormat::Ods}) {
    const fs::path dest = dir.path() / fmt::format("ours_{0}.{0}", doc::interchange_extension(format));
    InterchangeResult written = run_export(dest, {exported_sheet()}, 1, format, testing::export_form);
    ASSERT_TRUE(std::holds_alternative<ExportWritten>(written)) << std::get<InterchangeFailure>(written).message;
    ASSERT_TRUE(finish_export(std::move(std::get<ExportWritten>(written).file), dest));
    files.push_back(dest);
  }
  fs::create_directory(dir.path() / "csv");
  auto csvs = testing::convert_all(*soffice, files, testing::kCsvRawValues, dir.path() / "csv");
  ASSERT_TRUE(csvs) << csvs.error();

  for (std::size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f].filename().string());
    auto fields = parse_csv(testing::read_text((*csvs)[f]));
    ASSERT_TRUE(fields) << fields.error();
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> shown;
    for (const CsvField& field : *fields) shown[{field.row, field.col}] = field.text;
    EXPECT_EQ(shown.size(), exported_cells().size());
    for (const ExportedCell& c : exported_cells()) {
      const auto found = shown.find({c.cell.row, c.cell.col});
      const std::string field = found == shown.end() ? "(nothing)" : found->second;
      EXPECT_TRUE(shows(c.shown, field))
          << model::cell_a1_name(c.cell.col, c.cell.row) << " " << c.input << ": LibreOffice shows \"" << field << "\"";
    }
  }
}

}  // namespace
}  // namespace sheets::interchange
