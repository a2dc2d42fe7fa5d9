/*
 * Tests of the ODS reader: each test builds the content of an ODS file by hand, or writes one with
 * write_ods, zips it into a temporary directory, imports it with import_ods_sheets and compares
 * the placed cells (row, column, text, format and formula) with expect_cells. The hand-built
 * tables pass through read and table, which wrap rows in a named table inside the fixture's ODS
 * entries. The tests cover how each value type and style is read, how repeated and merged cells
 * are placed, the order of tables and row groups, and the errors returned when a file goes past
 * the grid or the read limits.
 */
#include "interchange/ods_reader.h"
#include "interchange/ods_writer.h"

#include <gtest/gtest.h>

#include "interchange_fixture.h"
#include "model/cell_ref.h"
#include "model/typed_input.h"

namespace sheets::interchange {
namespace {

using doc::InterchangeCell;
using model::NumberFormat;
using model::NumberFormatKind;
using testing::ods_entries;
using testing::ZipEntries;
using testing::cell;
using testing::expect_cells;
using testing::kBoolean;
using testing::kDate;
using testing::kGeneral;
using testing::kPercent;
using testing::kText;
using testing::kTime;
using testing::number;
using testing::sheet;
using testing::formula;
using testing::placed_cells;
using testing::PlacedCell;
using testing::TempDir;
using testing::write_zip;


// Writes the tables into a fresh zip and imports it. The TempDir lives until the return, so the
// import reads the file before the directory goes away.
ImportedSheets read(const std::string& tables, const ReadLimits& limits = {}) {
  TempDir dir;
  write_zip(dir.path() / "book.ods", ods_entries(tables));
  return import_ods_sheets(dir.path() / "book.ods", limits);
}

// Every table gets the same three-column declaration. ReadsEveryValueType places cells well past
// three columns, so the declaration does not bound what these tests check.
std::string table(const std::string& name, const std::string& rows) {
  return "<table:table table:name=\"" + name + "\"><table:table-column table:number-columns-repeated=\"3\"/>" + rows +
         "</table:table>";
}

// One row holds one cell of each kind. A case checks whether the reader takes the office value
// attributes or the shown text, and what it does with unknown currencies, paragraphs, spans,
// notes, formulas and strings that look like other types.
TEST(OdsReader, ReadsEveryValueType) {
  const std::string cells =
      R"(<table:table-cell office:value-type="float" office:value="42" calcext:value-type="float"><text:p>42</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="float" office:value="1E-11"><text:p>0</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="percentage" office:value="0.5"><text:p>50%</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="currency" office:currency="EUR" office:value="5"><text:p>5 €</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="currency" office:currency="XYZ" office:value="6"/>)"
      R"(<table:table-cell office:value-type="date" office:date-value="2024-03-05"/>)"
      R"(<table:table-cell office:value-type="date" office:date-value="2024-03-05T18:00:00"/>)"
      R"(<table:table-cell office:value-type="time" office:time-value="PT10H30M00S"/>)"
      R"(<table:table-cell office:value-type="time" office:time-value="PT36H00M00S"/>)"
      R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="string"><text:p>007</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="string"><text:p>a<text:span>b</text:span><text:s text:c="2"/>c<text:tab/>d</text:p>)"
      R"(<text:p>line <text:a>two</text:a></text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="string"><office:annotation><text:p>note</text:p></office:annotation><text:p>shown</text:p></table:table-cell>)"
      R"~(<table:table-cell table:formula="of:=SUM([.A1:.B1])" office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell>)~"
      R"(<table:table-cell table:formula="of:=1/0" office:value-type="float" office:value="0" calcext:value-type="error"><text:p>#DIV/0!</text:p></table:table-cell>)"
      R"(<table:table-cell table:formula="of:=&quot;0&quot;&amp;&quot;7&quot;" office:value-type="string" office:string-value="07"><text:p>07</text:p></table:table-cell>)"
      R"(<table:table-cell table:formula="of:=[$Sheet2.A1]"/>)"
      R"(<table:table-cell office:value-type="string" office:string-value="TRUE"><text:p>TRUE</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="float" office:value="1234567.891"/>)";
  // All the cells sit in one row, so the i-th cell is expected at row 0, column i.
  auto sheets = read(table("Values", "<table:table-row>" + cells + "</table:table-row>"));
  ASSERT_TRUE(sheets) << sheets.error();
  ASSERT_EQ(sheets->size(), 1u);
  EXPECT_EQ((*sheets)[0].name, "Values");
  // The value comes from the office attributes, not the paragraph: 1E-11 shown as "0" reads as
  // 0.00000000001. An unknown currency XYZ falls back to General. Date 2024-03-05 is serial 45356
  // and 18:00 adds 0.75. PT36H is 1.5 days. Strings "007" and "TRUE" gain a leading apostrophe so
  // they stay text. Spans, <text:s c="2"/> and tabs are joined in place, a second paragraph
  // follows a line feed, and the annotation is dropped. Formulas lose the "of:" prefix and the
  // bracketed references.
  expect_cells((*sheets)[0], {
                                 {0, 0, cell("42", kGeneral)},
                                 {0, 1, cell("0.00000000001", kGeneral)},
                                 {0, 2, cell("0.5", kPercent)},
                                 {0, 3, cell("5", NumberFormat::of(model::Currency::EUR))},
                                 {0, 4, cell("6", kGeneral)},
                                 {0, 5, cell("45356", kDate)},
                                 {0, 6, cell("45356.75", kDate)},
                                 {0, 7, cell("0.4375", kTime)},
                                 {0, 8, cell("1.5", kTime)},
                                 {0, 9, cell("TRUE", kBoolean)},
                                 {0, 10, cell("'007", kText)},
                                 {0, 11, cell("ab  c\td\nline two", kText)},
                                 {0, 12, cell("shown", kText)},
                                 {0, 13, cell("42", kGeneral, "=SUM(A1:B1)")},
                                 {0, 14, cell("#Div0", kText, "=1/0")},
                                 {0, 15, cell("07", kText, "=\"0\"&\"7\"")},
                                 {0, 16, cell("", kGeneral, "=Sheet2!A1")},
                                 {0, 17, cell("'TRUE", kText)},
                                 {0, 18, cell(model::canonical_number_text(1234567.891), kGeneral)},
                             });
}

TEST(OdsReader, FloatsShownThroughDateAndTimeStylesAreDatesAndTimes) {
  // Our own export writes dates and times as floats with a date or time style: they must come back as
  // dates and times, with the exact serial.
  TempDir dir;
  // Our own writer produces this one-row sheet, so each cell checks that a date or time style
  // survives write_ods followed by import_ods_sheets.
  const doc::InterchangeSheet ours[] = {sheet(
      "Dates", {{number(45356, NumberFormat::of(model::DateFormat::US)), number(45356.123456789, kDate),
                 number(0.4375, NumberFormat::of(model::TimeFormat::H12)), number(1.5, kTime),
                 formula("=A1+1", "45357", 45357.0, kDate), number(-0.25, kTime), number(12.5),
                 number(0.5, kPercent)}})};
  ASSERT_TRUE(write_ods(dir.path() / "ours.ods", ours));
  // Empty limits, as the read helper passes by default.
  auto read_back = import_ods_sheets(dir.path() / "ours.ods", {});
  ASSERT_TRUE(read_back) << read_back.error();
  // The US date and 12-hour time come back as kDate and kTime. A formula keeps its date format
  // with its computed serial. A negative time stays a time, and plain and percent numbers keep
  // their own formats.
  expect_cells(read_back->at(0), {
                                     {0, 0, cell("45356", kDate)},
                                     {0, 1, cell(model::canonical_number_text(45356.123456789), kDate)},
                                     {0, 2, cell("0.4375", kTime)},
                                     {0, 3, cell("1.5", kTime)},
                                     {0, 4, cell("45357", kDate, "=A1+1")},
                                     {0, 5, cell("-0.25", kTime)},
                                     {0, 6, cell("12.5", kGeneral)},
                                     {0, 7, cell("0.5", kPercent)},
                                 });

  // Styles resolve by name in whichever order they are declared; a style without a date or time data
  // style, or naming one that does not exist, leaves a plain number.
  const std::string styles =
      R"(<office:automatic-styles xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
      R"(xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0">)"
      R"(<style:style style:name="d" style:family="table-cell" style:data-style-name="N1"/>)"
      R"(<style:style style:name="t" style:family="table-cell" style:data-style-name="N2"/>)"
      R"(<style:style style:name="n" style:family="table-cell" style:data-style-name="N3"/>)"
      R"(<style:style style:name="lost" style:family="table-cell" style:data-style-name="N9"/>)"
      R"(<style:style style:name="para" style:family="paragraph" style:data-style-name="N1"/>)"
      R"(<number:date-style style:name="N1"><number:day/></number:date-style>)"
      R"(<number:time-style style:name="N2"><number:hours/></number:time-style>)"
      R"(<number:number-style style:name="N3"><number:number/></number:number-style>)"
      R"(</office:automatic-styles>)";
  // The styles are "d" (date data style), "t" (time), "n" (a number style, so General), "lost"
  // (names N9, which is never declared) and "para" (paragraph family, ignored even though it names
  // the date style N1). Only float cells take a date or time from their style: the string stays
  // text and the percentage stays a percent despite "t".
  const std::string cells =
      R"(<table:table-cell table:style-name="d" office:value-type="float" office:value="45356"/>)"
      R"(<table:table-cell table:style-name="t" office:value-type="float" office:value="0.5"/>)"
      R"(<table:table-cell table:style-name="n" office:value-type="float" office:value="7"/>)"
      R"(<table:table-cell table:style-name="lost" office:value-type="float" office:value="8"/>)"
      R"(<table:table-cell table:style-name="para" office:value-type="float" office:value="9"/>)"
      R"(<table:table-cell table:style-name="d" office:value-type="string"><text:p>x</text:p></table:table-cell>)"
      R"(<table:table-cell table:style-name="t" office:value-type="percentage" office:value="0.25"/>)";
  // The automatic styles are spliced in before <office:body> of entries[1], which these tests
  // treat as the content entry that ods_entries builds. The style declarations come after the cell
  // styles that name them, so this checks resolution by name, not by order.
  ZipEntries entries = ods_entries(table("Styled", "<table:table-row>" + cells + "</table:table-row>"));
  std::string& content = entries[1].second;
  content.insert(content.find("<office:body>"), styles);
  write_zip(dir.path() / "styled.ods", entries);
  auto styled = import_ods_sheets(dir.path() / "styled.ods", {});
  ASSERT_TRUE(styled) << styled.error();
  expect_cells(styled->at(0), {
                                  {0, 0, cell("45356", kDate)},
                                  {0, 1, cell("0.5", kTime)},
                                  {0, 2, cell("7", kGeneral)},
                                  {0, 3, cell("8", kGeneral)},
                                  {0, 4, cell("9", kGeneral)},
                                  {0, 5, cell("x", kText)},
                                  {0, 6, cell("0.25", kPercent)},
                              });
}

// Empty runs must be skipped, not expanded. Row 3 has 2 empty cells, then 7 repeated twice, then
// 16380 empty, for 16384 columns in all. The final 1048569 empty rows bring the total to exactly
// 1048576, so they stay within the grid.
TEST(OdsReader, RepeatsRowsAndColumnsWithoutExpandingEmptyRuns) {
  const std::string v1 = R"(<table:table-cell office:value-type="float" office:value="1"/>)";
  const std::string rows =
      // Three empty rows, then a row whose value repeats over two columns after two empty ones.
      R"(<table:table-row table:number-rows-repeated="3"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)"
      R"(<table:table-row><table:table-cell table:number-columns-repeated="2"/>)"
      R"(<table:table-cell office:value-type="float" office:value="7" table:number-columns-repeated="2"/>)"
      R"(<table:table-cell table:number-columns-repeated="16380"/></table:table-row>)"
      // A populated row repeated twice.
      R"(<table:table-row table:number-rows-repeated="2">)" + v1 + R"(</table:table-row>)"
      // A merged cell: the covered cell keeps the next value in its own column.
      R"(<table:table-row><table:table-cell table:number-columns-spanned="2" office:value-type="float" office:value="8"/>)"
      R"(<table:covered-table-cell/><table:table-cell office:value-type="float" office:value="9"/></table:table-row>)"
      // Trailing empty rows up to the end of the grid end nothing.
      R"(<table:table-row table:number-rows-repeated="1048569"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)";
  auto sheets = read(table("Sheet1", rows));
  ASSERT_TRUE(sheets) << sheets.error();
  const doc::InterchangeSheet& sheet = (*sheets)[0];
  // Seven rows: the last populated row is 6, and the trailing empty rows add none.
  EXPECT_EQ(sheet.row_count(), 7u);
  // Row 3 ends after the repeated 7 at columns 2 and 3. Its 16380 trailing empty cells add no
  // length.
  EXPECT_EQ(sheet.row_length(3), 4u);
  // The merged 8 covers column 1, so the 9 after the covered cell lands in column 2.
  expect_cells(sheet, {
                          {3, 2, cell("7", kGeneral)},
                          {3, 3, cell("7", kGeneral)},
                          {4, 0, cell("1", kGeneral)},
                          {5, 0, cell("1", kGeneral)},
                          {6, 0, cell("8", kGeneral)},
                          {6, 2, cell("9", kGeneral)},
                      });
}

// Rows inside header-rows and row-group elements count as ordinary rows: one cell in the header
// row plus two in the group row makes three placed cells. An empty table and a table with an empty
// name are still returned, in file order.
TEST(OdsReader, TablesInOrderAndRowGroups) {
  const std::string v = R"(<table:table-cell office:value-type="float" office:value="1"/>)";
  auto sheets = read(table("One", "<table:table-header-rows><table:table-row>" + v +
                                      "</table:table-row></table:table-header-rows><table:table-row-group><table:table-row>" +
                                      v + v + "</table:table-row></table:table-row-group>") +
                     table("Two", "") + table("", "<table:table-row>" + v + "</table:table-row>"));
  ASSERT_TRUE(sheets) << sheets.error();
  ASSERT_EQ(sheets->size(), 3u);
  EXPECT_EQ((*sheets)[0].name, "One");
  EXPECT_EQ(placed_cells((*sheets)[0]).size(), 3u);
  EXPECT_EQ((*sheets)[1].name, "Two");
  EXPECT_EQ((*sheets)[1].row_count(), 0u);
  EXPECT_EQ((*sheets)[2].name, "");
}

// Each case sets its own cell budget and expects the exact error text.
TEST(OdsReader, RefusesWhatTheGridAndLimitsDoNotHold) {
  struct Case {
    const char* what;
    std::string rows;
    std::uint64_t cells;
    const char* message;
  };
  // The cell is left unclosed, so each case adds "/>" itself, or a repeat attribute and then "/>".
  const std::string v = R"(<table:table-cell office:value-type="float" office:value="1")";
  // The row case repeats 1048577 times, one past the 1048576-row grid, with a budget of 1<<22 so
  // the grid error is the one reported. The column case puts a value after 16384 empty columns, at
  // index 16384, beyond XFD. Under a budget of 1000, 1000000 repeated rows or 16000 repeated
  // columns fail on the count. The unreadable "x" fails at B1 because an empty cell comes first.
  const Case cases[] = {
      {"repeated row past the grid",
       R"(<table:table-row table:number-rows-repeated="1048577">)" + v + "/></table:table-row>", 1u << 22,
       "sheet S has a cell beyond XFD1048576"},
      {"repeated column past the grid",
       R"(<table:table-row><table:table-cell table:number-columns-repeated="16384"/>)" + v + "/></table:table-row>", 100,
       "sheet S has a cell beyond XFD1048576"},
      // Repeats count against the cell budget before anything is copied.
      {"repeated rows", R"(<table:table-row table:number-rows-repeated="1000000">)" + v + "/></table:table-row>", 1000,
       "the workbook contains more than 1000 populated cells"},
      {"repeated columns", "<table:table-row>" + v + R"( table:number-columns-repeated="16000"/></table:table-row>)", 1000,
       "the workbook contains more than 1000 populated cells"},
      // A cell the file names but does not give fails the import instead of a success without it.
      {"a number that cannot be read",
       R"(<table:table-row><table:table-cell/><table:table-cell office:value-type="float" office:value="x"/></table:table-row>)",
       100, "sheet S cell B1 holds a number that cannot be read"},
  };
  // ReadLimits starts from its defaults for each case, and only the cell budget is changed.
  for (const Case& c : cases) {
    ReadLimits limits;
    limits.cells = c.cells;
    auto sheets = read(table("S", c.rows), limits);
    // Each case must fail the whole import; a partial success does not pass.
    ASSERT_FALSE(sheets) << c.what;
    EXPECT_EQ(sheets.error(), c.message) << c.what;
  }
}

}  // namespace
}  // namespace sheets::interchange
