// Files written by LibreOffice: committed fixtures with every value type (lo_values.fods is the input
// they were converted from), and a sheet of 65,536 cells written by LibreOffice at run time whose every
// value must equal LibreOffice's own CSV of it.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "interchange/csv.h"
#include "interchange/ods_reader.h"
#include "interchange/xlsx_reader.h"
#include "interchange_fixture.h"
#include "model/cell_ref.h"
#include "model/numeric.h"
#include "model/serial_date.h"
#include "model/typed_input.h"
#include "soffice.h"

namespace sheets::interchange {
namespace {

namespace fs = std::filesystem;
using doc::InterchangeCell;
using model::NumberFormat;
using model::NumberFormatKind;
using testing::cell;
using testing::expect_cells;
using testing::kBoolean;
using testing::kDate;
using testing::kGeneral;
using testing::kText;
using testing::kTime;
using testing::placed_cells;
using testing::PlacedCell;

const fs::path kData = fs::path(SHEETS_INTERCHANGE_TEST_DATA);


// What both formats hold; the XLSX file keeps percentages and currencies only as number formats, which
// import as plain numbers, where the ODS file names them as value types.
std::vector<PlacedCell> lo_values_cells(bool ods) {
  // The expected text comes from canonical_number_text itself, so this row follows that function's
  // rounding of the double.
  const std::string big = model::canonical_number_text(1234567.891);
  // The rows are in reading order, row by row, because expect_cells compares position by position.
  // Texts that would read as a number, a truth value or a formula keep a leading apostrophe, while
  // "plain" does not. Formula cells hold their cached value as text, with the formula beside it.
  return {
      {0, 0, cell("42", kGeneral)},
      {0, 1, cell("0.1", kGeneral)},
      {0, 2, cell("0.00000000001", kGeneral)},
      {0, 3, cell(big, kGeneral)},
      {0, 4, cell("-3.5", kGeneral)},
      {1, 0, cell("'007", kText)},
      {1, 1, cell("'TRUE", kText)},
      {1, 2, cell("'=1+1", kText)},
      {1, 3, cell("plain", kText)},
      {1, 4, cell("rich bold text", kText)},
      {2, 0, cell("TRUE", kBoolean)},
      {2, 1, cell("FALSE", kBoolean)},
      {2, 2, cell("0.5", ods ? NumberFormat::of(NumberFormatKind::Percent) : kGeneral)},
      {2, 3, cell("5", ods ? NumberFormat::of(model::Currency::EUR) : kGeneral)},
      {2, 4, cell("1234.5", ods ? NumberFormat::of(model::Currency::USD) : kGeneral)},
      {3, 0, cell("45356", kDate)},
      {3, 1, cell("45356.75", kDate)},
      {3, 2, cell("0.4375", kTime)},
      {3, 3, cell("1.5", kTime)},
      {4, 0, cell("42.1", kGeneral, "=SUM(A1:B1)")},
      {4, 1, cell("#Div0", kText, "=1/0")},
      {4, 2, cell("ab", kText, "=\"a\"&\"b\"")},
      {4, 3, cell("TRUE", kBoolean, "=A1>1")},
      {4, 4, cell("20", kGeneral, "=Sheet2!A1*2")},
      {4, 5, cell("x;y", kText, "=IF(A1>0,\"x;y\",\"z\")")},
      {4, 6, cell("[.A1]plain", kText, "=CONCATENATE(\"[.A1]\",D2)")},
      {5, 0, cell("8", kGeneral)},
      {5, 2, cell("9", kGeneral)},
  };
}

TEST(LibreOfficeFiles, EveryValueTypeImports) {
  // Both fixtures are checked against one table. The flag picks the percent and currency formats
  // that only the ODS file names.
  for (const bool ods : {false, true}) {
    const fs::path path = kData / (ods ? "lo_values.ods" : "lo_values.xlsx");
    const ImportedSheets sheets = ods ? import_ods_sheets(path) : import_xlsx_sheets(path);
    ASSERT_TRUE(sheets) << sheets.error();
    ASSERT_EQ(sheets->size(), 2u);
    EXPECT_EQ((*sheets)[0].name, "Values");
    expect_cells((*sheets)[0], lo_values_cells(ods), path.filename().string());
    EXPECT_EQ((*sheets)[1].name, "Sheet2");
    // Sheet2 holds the 10 that =Sheet2!A1*2 doubles to 20, and "far" at C5, with nothing read in
    // the gap between them.
    expect_cells((*sheets)[1], {{0, 0, cell("10", kGeneral)}, {4, 2, cell("far", kText)}},
                 path.filename().string() + " Sheet2");
  }
}

// --- 65,536 cells through LibreOffice -------------------------------------------------------------

constexpr int kRows = 2048;
// 2048 rows of 32 columns make exactly 65,536 cells.
constexpr int kCols = 32;

// A flat ODS document of kRows x kCols cells of every kind, for LibreOffice to convert.
std::string big_fods() {
  // The header declares percent, date, time and truth-value data styles and the cell styles pc,
  // dt, tm and bo that use them, then opens the single table "Big".
  std::string out = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<number:percentage-style style:name="N1"><number:number number:decimal-places="0" number:min-integer-digits="1"/><number:text>%</number:text></number:percentage-style>
<number:date-style style:name="N2"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
<number:time-style style:name="N3"><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/></number:time-style>
<number:boolean-style style:name="N4"><number:boolean/></number:boolean-style>
<style:style style:name="pc" style:family="table-cell" style:data-style-name="N1"/>
<style:style style:name="dt" style:family="table-cell" style:data-style-name="N2"/>
<style:style style:name="tm" style:family="table-cell" style:data-style-name="N3"/>
<style:style style:name="bo" style:family="table-cell" style:data-style-name="N4"/>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Big">
)";
  for (int r = 0; r < kRows; ++r) {
    out += "<table:table-row>";
    for (int c = 0; c < kCols; ++c) {
      // k is the cell's row-major index; for example, r = 1 and c = 3 give 35. Every value is
      // derived from k, so cells differ and each run writes the same document.
      const int k = r * kCols + c;
      // The kind repeats every 8 columns, so each of the 32 columns falls into one of eight kinds,
      // four times each.
      switch (c % 8) {
        case 0:
          // This gives negatives and fractions. For example, k = 0 gives -1000.0625, and k = 800
          // gives -0.0625.
          out += fmt::format(R"(<table:table-cell office:value-type="float" office:value="{}"/>)",
                             model::format_shortest_fixed(k * 1.25 - 1000.0625));
          break;
        case 1:
          // These are decimals with exactly three places. For example, k = 1 gives "1.007" and k =
          // 0 gives "0.000".
          out += fmt::format(R"(<table:table-cell office:value-type="float" office:value="{}.{:03}"/>)", k, k * 7 % 1000);
          break;
        case 2:
          // The ampersand is escaped in the XML, so the reader must unescape it to "t35 & x".
          out += fmt::format(R"(<table:table-cell office:value-type="string"><text:p>t{} &amp; x</text:p></table:table-cell>)", k);
          break;
        case 3:
          // Zero-padded digits such as "00035" would read as a number if they were not kept as
          // text.
          out += fmt::format(R"(<table:table-cell office:value-type="string"><text:p>{:05}</text:p></table:table-cell>)", k);
          break;
        case 4:
          // The value is true where k is a multiple of 3.
          out += fmt::format(R"(<table:table-cell table:style-name="bo" office:value-type="boolean" office:boolean-value="{}"/>)",
                             k % 3 == 0 ? "true" : "false");
          break;
        case 5:
          // Percentages run from 0 to 1.99 in steps of 0.01.
          out += fmt::format(R"(<table:table-cell table:style-name="pc" office:value-type="percentage" office:value="{}"/>)",
                             model::format_shortest_fixed((k % 200) / 100.0));
          break;
        case 6:
          // Even rows hold dates and odd rows hold times. The serials run from 36526 to 45525 and
          // are written as ISO dates.
          if (r % 2 == 0) {
            const double serial = 36526 + k % 9000;  // from 2000-01-01
            out += fmt::format(R"(<table:table-cell table:style-name="dt" office:value-type="date" office:date-value="{}"/>)",
                               [&] {
                                 const auto date = model::serial_to_date(serial);
                                 return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
                               }());
          } else {
            // For example, k = 38 gives PT14H38M00S, the 14:38 that same_value's tolerance is
            // about.
            out += fmt::format(R"(<table:table-cell table:style-name="tm" office:value-type="time" office:time-value="PT{:02}H{:02}M00S"/>)",
                               k % 24, k % 60);
          }
          break;
        default:
          // Formulas carry no cached value, so LibreOffice computes them. Even rows combine
          // columns A and B of the same row, and odd rows join "v;" to column C. The raw string
          // uses a ~ delimiter because the text holds )".
          out += r % 2 == 0 ? fmt::format(R"(<table:table-cell table:formula="of:=[.A{}]*2+[.B{}]"/>)", r + 1, r + 1)
                            : fmt::format(R"~(<table:table-cell table:formula="of:=CONCATENATE(&quot;v;&quot;;[.C{}])"/>)~", r + 1);
      }
    }
    out += "</table:table-row>\n";
  }
  out += "</table:table></office:spreadsheet></office:body></office:document>\n";
  return out;
}

// LibreOffice's CSV as rows of fields, read by our own CSV reader.
std::vector<std::vector<std::string>> read_csv(const fs::path& path) {
  std::vector<std::vector<std::string>> rows;
  auto fields = parse_csv(testing::read_text(path));
  if (!fields) {
    ADD_FAILURE() << path.filename() << ": " << fields.error();
    return rows;
  }
  for (CsvField& field : *fields) {
    // Rows and columns grow as fields arrive, so every field lands at its own position and any gap
    // stays an empty string.
    if (rows.size() <= field.row) rows.resize(field.row + 1);
    std::vector<std::string>& row = rows[field.row];
    if (row.size() <= field.col) row.resize(field.col + 1);
    row[field.col] = std::move(field.text);
  }
  return rows;
}

// Whether our cell holds the value LibreOffice's CSV shows: texts as shown (a kept apostrophe is not
// part of the text), errors by name, truth values by word, numbers of every format as the same double.
bool same_value(const InterchangeCell& ours, const std::string& field) {
  // The comparison is chosen by our cell's format kind, not by the shape of LibreOffice's field.
  switch (ours.format.kind) {
    case NumberFormatKind::Text: {
      // A text that equals error_cell's text for the field matches, so an error compares by its
      // name.
      if (ours.text == error_cell(field).text) return true;
      // Only a non-formula text drops its leading apostrophe. A formula's value is compared whole.
      const bool quoted = !ours.formula && !ours.text.empty() && ours.text.front() == '\'';
      return std::string_view(ours.text).substr(quoted ? 1 : 0) == field;
    }
    case NumberFormatKind::Boolean:
      return ours.text == field;
    case NumberFormatKind::Date:
    case NumberFormatKind::Time: {
      // LibreOffice keeps 15 significant digits of a time of day in XLSX (0.609722222222222 for 14:38),
      // and its CSV shows the time to the second.
      const auto shown = model::parse_decimal(model::parse_typed_input(field, model::Currency::USD).raw);
      const auto read = model::parse_decimal(ours.text);
      // Half a second is 0.5 / 86400, about 5.8e-6 of a day, which absorbs the 15-digit time of
      // day and the CSV's rounding to the second.
      return shown && read && std::fabs(*shown - *read) < 0.5 / 86400.0;
    }
    default: {
      // Every other number must parse to exactly the same double as LibreOffice's field.
      const auto shown = model::parse_decimal(model::parse_typed_input(field, model::Currency::USD).raw);
      return shown && model::parse_decimal(ours.text) == shown;
    }
  }
}

TEST(LibreOfficeFiles, SixtyFiveThousandCellsMatchLibreOfficeCsv) {
  const auto soffice = testing::find_soffice();
  if (!soffice) GTEST_SKIP() << testing::kSofficeMissing;
  testing::TempDir dir;
  std::ofstream(dir.path() / "big.fods") << big_fods();
  for (const char* format : {"xlsx", "ods"}) {
    auto written = testing::convert(*soffice, dir.path() / "big.fods", format, dir.path());
    ASSERT_TRUE(written) << written.error();
    // This gives the two converted files distinct stems before both go to CSV in one folder.
    fs::rename(*written, dir.path() / fmt::format("big_{}.{}", format, format));
  }
  const std::vector<fs::path> files{dir.path() / "big_xlsx.xlsx", dir.path() / "big_ods.ods"};
  fs::create_directory(dir.path() / "csv");
  auto csvs = testing::convert_all(*soffice, files, testing::kCsvRawValues, dir.path() / "csv");
  ASSERT_TRUE(csvs) << csvs.error();

  for (std::size_t f = 0; f < files.size(); ++f) {
    const bool ods = files[f].extension() == ".ods";
    const ImportedSheets sheets = ods ? import_ods_sheets(files[f]) : import_xlsx_sheets(files[f]);
    ASSERT_TRUE(sheets) << sheets.error();
    ASSERT_EQ(sheets->size(), 1u);
    const doc::InterchangeSheet& sheet = sheets->front();
    // Every cell is populated, formula cells included, so the count must be exactly 65,536.
    EXPECT_EQ(placed_cells(sheet).size(), std::size_t{kRows} * kCols);
    const auto rows = read_csv((*csvs)[f]);
    ASSERT_EQ(rows.size(), std::size_t{kRows});
    int mismatches = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(rows[r].size(), std::size_t{kCols}) << "row " << r + 1;
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        // A null cell means the reader dropped it, which counts as a mismatch.
        const InterchangeCell* ours = sheet.cell(r, c);
        const bool same = ours != nullptr && same_value(*ours, rows[r][c]);
        // Only the first 10 mismatches of a file are reported, but counting goes on, so the check
        // below still sees the total.
        if (!same && ++mismatches <= 10) {
          ADD_FAILURE() << files[f].filename() << " " << model::cell_a1_name(c, r) << ": LibreOffice shows \""
                        << rows[r][c] << "\", we read \"" << (ours ? ours->text : "(nothing)") << "\"";
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << files[f].filename();
  }
}

}  // namespace
}  // namespace sheets::interchange
