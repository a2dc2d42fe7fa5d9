// Our XLSX and ODS files through LibreOffice and back: a sheet of every kind of value is exported the
// way the window exports it, LibreOffice headless opens each file and saves it again in both formats,
// and our readers must read from every file LibreOffice wrote the same cells they read from our own in
// that format: the same values and formulas, and every format that our own file keeps. LibreOffice
// writes a truth value into XLSX as the formula TRUE() or FALSE() (which computes the same value); the
// formula is what the import keeps. Formulas keep their "$" anchors. Tabs, carriage returns, line feeds, runs of spaces, texts that look
// like escapes and error results keep their values and types. Skipped with a message where LibreOffice
// is absent.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "interchange/interchange_worker.h"
#include "interchange/ods_reader.h"
#include "interchange/xlsx_reader.h"
#include "interchange_fixture.h"
#include "model/cell_ref.h"
#include "model/numeric.h"
#include "soffice.h"

namespace sheets::interchange {
namespace {

namespace fs = std::filesystem;
using model::CellRef;
using model::NumberFormat;
using model::NumberFormatKind;

doc::SheetSnapshot round_trip_sheet() {
  const std::vector<std::tuple<CellRef, std::string, std::optional<NumberFormat>>> cells{
      {{0, 0}, "42", {}},
      {{1, 0}, "-3.5", {}},
      {{2, 0}, "0.1", {}},
      {{3, 0}, "1234567.5", NumberFormat::of(NumberFormatKind::Number)},
      {{4, 0}, "0.00000000001", {}},
      {{5, 0}, "5", NumberFormat::of(model::Currency::EUR)},
      {{6, 0}, "0.5", NumberFormat::of(NumberFormatKind::Percent)},
      {{0, 1}, "hello", {}},
      {{1, 1}, "'007", {}},
      {{2, 1}, "a, \"b\"", {}},
      {{3, 1}, "'=1+1", {}},
      {{4, 1}, "ünï € 😀", {}},
      {{5, 1}, "two; parts", {}},
      {{6, 1}, "'TRUE", {}},
      {{0, 2}, "TRUE", NumberFormat::of(NumberFormatKind::Boolean)},
      {{1, 2}, "FALSE", NumberFormat::of(NumberFormatKind::Boolean)},
      {{0, 3}, "=A1*2", {}},
      {{1, 3}, "=SUM(A1:C1)", {}},
      {{2, 3}, "=IF(A1>40,\"big\",\"small\")", {}},
      {{3, 3}, "=CONCATENATE(\"a;b\",B2)", {}},
      {{4, 3}, "=A1>10", {}},
      {{5, 3}, "=ROUND(C1*3,2)", {}},
      {{6, 3}, "=1/0", {}},
      {{0, 4}, "45356", NumberFormat::of(model::DateFormat::ISO)},
      {{1, 4}, "0.4375", NumberFormat::of(model::TimeFormat::H24)},
      {{2, 4}, "45356.75", NumberFormat::of(model::DateFormat::ISO)},
      // Characters that XML or the formats carry in escapes, a text that looks like one, error results.
      {{0, 5}, "a\tb", {}},
      {{1, 5}, "x\ry", {}},
      {{2, 5}, "_x0041_", {}},
      {{3, 5}, "=\"x\"*2", {}},
      {{4, 5}, "one\ntwo  three", {}},
      // References anchored by "$", whole and in part: each file must keep every anchor.
      {{0, 6}, "=SUM(A$1:A1)", {}},
      {{1, 6}, "=SUM($A$1:C$1)", {}},
      {{2, 6}, "=$A1*B$1+$C$1", {}},
      {{3, 6}, "=VLOOKUP(42,$A$1:$C$1,2,0)", {}},
      {{4, 6}, "=CONCATENATE(\"$A$1\",$B$2)", {}},
      // A row further down, past an empty run.
      {{0, 40}, "last", {}},
  };
  doc::SheetSnapshot snapshot;
  snapshot.name = "Round trip";
  for (const auto& [ref, input, format] : cells) {
    snapshot.inputs.emplace(ref, input);
    if (format) snapshot.formats.emplace(ref, *format);
  }
  return snapshot;
}

// The format the exported sheet gives a cell: its own, or the one its formula implies.
NumberFormat source_format(CellRef ref) {
  static const doc::InterchangeSheet exported = testing::export_form(round_trip_sheet());
  const doc::InterchangeCell* cell = exported.cell(ref.row, ref.col);
  return cell ? cell->format : NumberFormat{};
}

ImportedSheets read_file(const fs::path& path) {
  return path.extension() == ".ods" ? import_ods_sheets(path) : import_xlsx_sheets(path);
}

// Two readings of a cell agree: equal texts, or numbers within LibreOffice's 15 significant digits.
bool same_text(const std::string& ours, const std::string& theirs) {
  if (ours == theirs) return true;
  const auto a = model::parse_decimal(ours);
  const auto b = model::parse_decimal(theirs);
  return a && b && std::fabs(*a - *b) <= 1e-14 * std::max(1.0, std::fabs(*a));
}

TEST(LibreOfficeRoundTrip, OurFilesSavedAgainByLibreOfficeReadTheSame) {
  const auto soffice = testing::find_soffice();
  if (!soffice) GTEST_SKIP() << testing::kSofficeMissing;
  testing::TempDir dir;
  std::vector<fs::path> ours;
  for (InterchangeFormat format : {InterchangeFormat::Xlsx, InterchangeFormat::Ods}) {
    const fs::path dest = dir.path() / fmt::format("ours_{0}.{0}", doc::interchange_extension(format));
    InterchangeResult written = run_export(dest, {round_trip_sheet()}, 1, format, testing::export_form);
    ASSERT_TRUE(std::holds_alternative<ExportWritten>(written)) << std::get<InterchangeFailure>(written).message;
    ASSERT_TRUE(finish_export(std::move(std::get<ExportWritten>(written).file), dest));
    ours.push_back(dest);
  }

  for (const char* target : {"xlsx", "ods"}) {
    const fs::path outdir = dir.path() / target;
    fs::create_directory(outdir);
    auto converted = testing::convert_all(*soffice, ours, target, outdir);
    ASSERT_TRUE(converted) << converted.error();
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const fs::path& theirs_path = (*converted)[i];
      const fs::path& ours_file = ours[i];
      SCOPED_TRACE(ours[i].filename().string() + " saved by LibreOffice as " + target);
      // What our reader makes of our own file in the format LibreOffice wrote.
      const ImportedSheets expected = read_file(ours[i].extension() == theirs_path.extension() ? ours[i] : ours[1 - i]);
      const ImportedSheets theirs = read_file(theirs_path);
      ASSERT_TRUE(expected) << expected.error();
      ASSERT_TRUE(theirs) << theirs.error();
      ASSERT_EQ(theirs->size(), 1u);
      EXPECT_EQ(theirs->front().name, "Round trip");
      const auto want = testing::placed_cells(expected->front());
      const auto got = testing::placed_cells(theirs->front());
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t c = 0; c < want.size(); ++c) {
        const doc::InterchangeCell& ours = want[c].cell;
        const doc::InterchangeCell& lo = got[c].cell;
        const CellRef ref{static_cast<std::uint32_t>(want[c].col), static_cast<std::uint32_t>(want[c].row)};
        const std::string where = model::cell_a1_name(ref.col, ref.row);
        EXPECT_EQ(got[c].row, want[c].row) << where;
        EXPECT_EQ(got[c].col, want[c].col) << where;
        const bool truth = !ours.formula && ours.format.kind == NumberFormatKind::Boolean;
        if (truth && lo.formula) {
          EXPECT_EQ(*lo.formula, "=" + ours.text + "()") << where;
          continue;
        }
        EXPECT_EQ(lo.formula, ours.formula) << where;
        const bool error = ours.formula && ours.text.starts_with('#');
        // LibreOffice keeps a formula's boolean result as the number 1 or 0 when it saves a file in the
        // other format, where its own format keeps the boolean.
        const bool number_for_truth = ours.formula && ours.format.kind == NumberFormatKind::Boolean &&
                                      ours_file.extension() != theirs_path.extension();
        if (number_for_truth) {
          EXPECT_EQ(lo.text, ours.text == "TRUE" ? "1" : "0") << where;
          continue;
        }
        if (error) {
          EXPECT_EQ(lo.text, ours.text) << where;
        } else {
          EXPECT_TRUE(same_text(ours.text, lo.text)) << where << ": ours \"" << ours.text << "\", LibreOffice's \""
                                                     << lo.text << "\"";
        }
        // A currency cell of our XLSX files comes back from LibreOffice's ODS as a plain number: a known
        // gap of our XLSX currency formats, left open here (our ODS currencies survive both ways).
        const bool xlsx_currency_to_ods = ours.format.kind == NumberFormatKind::Currency &&
                                          ours_file.extension() == ".xlsx" && theirs_path.extension() == ".ods";
        if (ours.format == source_format(ref) && !xlsx_currency_to_ods) {
          EXPECT_EQ(lo.format, ours.format) << where;
        }
      }
    }
  }
}

// LibreOffice reads the "$" anchors of our ODS formulas as we wrote them: our file converted to XLSX by
// LibreOffice holds every formula with each column and row anchored as in our own reading of the file
// (a range's corners ordered, each column and row with its own anchor), so a fill, copy or inserted row
// there moves the same parts as here.
TEST(LibreOfficeRoundTrip, OurOdsFormulasKeepTheirAnchors) {
  const auto soffice = testing::find_soffice();
  if (!soffice) GTEST_SKIP() << testing::kSofficeMissing;
  struct Case {
    std::string input;
    std::string read;  // the formula as our reader and LibreOffice's XLSX give it back
  };
  const Case cases[] = {
      {"=SUM(B$1:B1)", "=SUM(B$1:B1)"},
      {"=SUM($A$1:A$2)", "=SUM($A$1:A$2)"},
      {"=SUM($B3:A$1)", "=SUM(A$1:$B3)"},
      {"=SUM(A$3:$A1)", "=SUM(A1:$A$3)"},
      {"=$A1*B$1+$C$1", "=$A1*B$1+$C$1"},
      {"=VLOOKUP(3,$A$1:$B$2,2,0)", "=VLOOKUP(3,$A$1:$B$2,2,0)"},
      {"=LOG10($A$1)+ATAN2(B$2,$C3)", "=LOG10($A$1)+ATAN2(B$2,$C3)"},
      {"=CONCATENATE(\"$A$1\",$A$1)", "=CONCATENATE(\"$A$1\",$A$1)"},
  };
  doc::SheetSnapshot snapshot;
  snapshot.name = "Anchors";
  snapshot.inputs.emplace(CellRef{0, 0}, "1");
  snapshot.inputs.emplace(CellRef{1, 0}, "2");
  snapshot.inputs.emplace(CellRef{0, 1}, "3");
  snapshot.inputs.emplace(CellRef{1, 1}, "4");
  const std::uint32_t col = 4;  // column E, outside every reference
  for (std::uint32_t r = 0; r < std::size(cases); ++r) snapshot.inputs.emplace(CellRef{col, r}, cases[r].input);

  testing::TempDir dir;
  const fs::path ours = dir.path() / "anchors.ods";
  InterchangeResult written = run_export(ours, {snapshot}, 1, InterchangeFormat::Ods, testing::export_form);
  ASSERT_TRUE(std::holds_alternative<ExportWritten>(written)) << std::get<InterchangeFailure>(written).message;
  ASSERT_TRUE(finish_export(std::move(std::get<ExportWritten>(written).file), ours));
  auto converted = testing::convert(*soffice, ours, "xlsx", dir.path());
  ASSERT_TRUE(converted) << converted.error();

  const ImportedSheets ours_read = import_ods_sheets(ours);
  const ImportedSheets theirs = import_xlsx_sheets(*converted);
  ASSERT_TRUE(ours_read) << ours_read.error();
  ASSERT_TRUE(theirs) << theirs.error();
  for (std::uint32_t r = 0; r < std::size(cases); ++r) {
    SCOPED_TRACE(cases[r].input);
    const doc::InterchangeCell* mine = ours_read->front().cell(r, col);
    const doc::InterchangeCell* lo = theirs->front().cell(r, col);
    ASSERT_TRUE(mine && mine->formula);
    ASSERT_TRUE(lo && lo->formula);
    EXPECT_EQ(*mine->formula, cases[r].read);
    EXPECT_EQ(*lo->formula, cases[r].read);
  }
}

}  // namespace
}  // namespace sheets::interchange
