/*
 * Tests the XLSX importer by building small workbook archives from XML fragments, writing each to
 * a file and reading it back through import_xlsx_sheets. Each test passes sheet rows and optional
 * parts (styles, shared strings, workbook properties) to the fixture's xlsx_entries. It then
 * compares the imported cells, by zero-based row and column, against the expected text, format
 * kind and formula. The checks cover value types, positions and shared formulas, the 1904 date
 * system, sheet order, grid and budget limits, escapes, unreadable references and number format
 * classification.
 */
#include "interchange/xlsx_reader.h"

#include <gtest/gtest.h>

#include "interchange_fixture.h"
#include "model/cell_ref.h"

namespace sheets::interchange {
namespace {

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
using testing::TempDir;
using testing::write_zip;
using testing::xlsx_entries;
using testing::XlsxParts;


// Styles: 0 general, 1 built-in date (14), 2 custom time-only, 3 custom date and time, 4 elapsed hours.
const std::string kStyles =
    R"(<numFmts count="3"><numFmt numFmtId="164" formatCode="h:mm;@"/>)"
    R"(<numFmt numFmtId="165" formatCode="yyyy\-mm\-dd hh:mm"/><numFmt numFmtId="166" formatCode="[h]:mm:ss"/></numFmts>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>)"
    R"(<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/></cellXfs>)";

// Writes the entries as book.xlsx under a TempDir made for this call and imports that file with
// the given limits, or default limits when the caller passes none.
ImportedSheets read(const testing::ZipEntries& entries, const ReadLimits& limits = {}) {
  TempDir dir;
  write_zip(dir.path() / "book.xlsx", entries);
  return import_xlsx_sheets(dir.path() / "book.xlsx", limits);
}

TEST(XlsxReader, ReadsEveryValueType) {
  XlsxParts parts;
  parts.styles = kStyles;
  // Shared string 0 is digits that must stay text, 1 is rich text whose runs join to "rich ", 2
  // carries a phonetic run whose "kan" must not reach the cell, 3 looks like a formula and 4 is
  // plain.
  parts.shared_strings =
      "<si><t>007</t></si><si><r><t>ri</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">ch </t></r></si>"
      "<si><t>\xE6\xBC\xA2</t><rPh sb=\"0\" eb=\"1\"><t>kan</t></rPh></si><si><t>=1+1</t></si><si><t>plain</t></si>";
  // Columns A to V are indexes 0 to 21; T1 has a style but no value, so no cell is expected at
  // index 19, and U1 gives its date as an ISO string that must come back as a date serial.
  const std::string row =
      R"(<row r="1">)"
      R"(<c r="A1"><v>42</v></c><c r="B1"><v>0.1</v></c><c r="C1" t="s"><v>0</v></c><c r="D1" t="b"><v>1</v></c>)"
      R"(<c r="E1" s="1"><v>45356</v></c><c r="F1" t="e"><v>#DIV/0!</v></c>)"
      R"(<c r="G1" t="inlineStr"><is><r><t>in</t></r><r><t>line</t></r></is></c><c r="H1" s="2"><v>0.5</v></c>)"
      R"(<c r="I1" t="str"><f>"x"&amp;"y"</f><v>xy</v></c><c r="J1"><f>SUM(A1:A3)</f></c>)"
      R"(<c r="K1"><v>1E-11</v></c><c r="L1" t="s"><v>1</v></c><c r="M1" t="s"><v>2</v></c><c r="N1" t="s"><v>3</v></c>)"
      R"(<c r="O1" s="3"><v>45356.75</v></c><c r="P1" s="4"><v>1.5</v></c><c r="Q1" t="b"><f>A1&gt;1</f><v>0</v></c>)"
      R"(<c r="R1" t="e"><f>1/0</f><v>#DIV/0!</v></c><c r="S1" t="s"><v>4</v></c><c r="T1" s="1"/>)"
      R"(<c r="U1" t="d"><v>2024-03-05T12:00:00</v></c><c r="V1"><v>-3</v></c></row>)";
  auto sheets = read(xlsx_entries(row, parts));
  ASSERT_TRUE(sheets) << sheets.error();
  ASSERT_EQ(sheets->size(), 1u);
  EXPECT_EQ((*sheets)[0].name, "Sheet1");
  // Shared strings 007 and =1+1 gain a leading apostrophe while plain does not, error values take
  // the model's spelling such as #Div0, formulas gain "=" and lose their XML escapes, 1E-11 is
  // spelt without an exponent, styles 2 and 4 give time cells, and style 3, with both date and
  // time parts, gives a date.
  expect_cells((*sheets)[0], {
                                 {0, 0, cell("42", kGeneral)},
                                 {0, 1, cell("0.1", kGeneral)},
                                 {0, 2, cell("'007", kText)},
                                 {0, 3, cell("TRUE", kBoolean)},
                                 {0, 4, cell("45356", kDate)},
                                 {0, 5, cell("#Div0", kText)},
                                 {0, 6, cell("inline", kText)},
                                 {0, 7, cell("0.5", kTime)},
                                 {0, 8, cell("xy", kText, "=\"x\"&\"y\"")},
                                 {0, 9, cell("", kGeneral, "=SUM(A1:A3)")},
                                 {0, 10, cell("0.00000000001", kGeneral)},
                                 {0, 11, cell("rich ", kText)},
                                 {0, 12, cell("\xE6\xBC\xA2", kText)},
                                 {0, 13, cell("'=1+1", kText)},
                                 {0, 14, cell("45356.75", kDate)},
                                 {0, 15, cell("1.5", kTime)},
                                 {0, 16, cell("FALSE", kBoolean, "=A1>1")},
                                 {0, 17, cell("#Div0", kText, "=1/0")},
                                 {0, 18, cell("plain", kText)},
                                 {0, 20, cell("45356.5", kDate)},
                                 {0, 21, cell("-3", kGeneral)},
                             });
}

TEST(XlsxReader, KeepsPositionsAndExpandsSharedFormulas) {
  // E5 defines shared formula 0; each later use shifts the relative C5 by its row offset, while
  // $C$5 and the string literal "C5" stay, and the _xlfn. prefix is dropped.
  const std::string rows =
      R"(<row r="5"><c r="C5"><v>1</v></c><c r="D5"><f>C5*2</f><v>2</v></c>)"
      R"(<c r="E5"><f t="shared" ref="E5:E7" si="0">_xlfn.CONCAT(C5,$C$5,"C5")</f><v>11</v></c></row>)"
      R"(<row r="6"><c r="E6"><f t="shared" si="0"/><v>x</v></c></row>)"
      // Rows and cells without positions follow the previous ones.
      R"(<row><c r="D7"><v>7</v></c><c><f t="shared" si="0"/></c></row>)";
  auto sheets = read(xlsx_entries(rows));
  ASSERT_TRUE(sheets) << sheets.error();
  const doc::InterchangeSheet& sheet = (*sheets)[0];
  // Row_count is 7 because the last row has no r and follows row 6; the four rows above row 5
  // exist but are empty, as the zero length of row 0 shows.
  EXPECT_EQ(sheet.row_count(), 7u);
  EXPECT_EQ(sheet.row_length(0), 0u);
  expect_cells(sheet, {
                          {4, 2, cell("1", kGeneral)},
                          {4, 3, cell("2", kGeneral, "=C5*2")},
                          {4, 4, cell("11", kGeneral, "=CONCAT(C5,$C$5,\"C5\")")},
                          {5, 4, cell("x", kText, "=CONCAT(C6,$C$5,\"C5\")")},
                          {6, 3, cell("7", kGeneral)},
                          {6, 4, cell("", kGeneral, "=CONCAT(C7,$C$5,\"C5\")")},
                      });
}

TEST(XlsxReader, SharedFormulaCachedTextIsNotAnInput) {
  // A cached text result is the value of the formula; it is not retyped with an apostrophe.
  const std::string rows = R"(<row r="1"><c r="A1" t="str"><f>"0"&amp;"7"</f><v>07</v></c></row>)";
  auto sheets = read(xlsx_entries(rows));
  ASSERT_TRUE(sheets) << sheets.error();
  // Compare the shared string 007 in ReadsEveryValueType: that string is an input and gains an
  // apostrophe, while this cached result does not.
  expect_cells((*sheets)[0], {{0, 0, cell("07", kText, "=\"0\"&\"7\"")}});
}

TEST(XlsxReader, Date1904WorkbooksMoveDatesOnly) {
  XlsxParts parts;
  parts.styles = kStyles;
  parts.workbook_pr = "date1904=\"1\"";
  const std::string rows =
      R"(<row r="1"><c r="A1" s="1"><v>0</v></c><c r="B1" s="3"><v>43893.5</v></c><c r="C1" s="2"><v>0.25</v></c>)"
      R"(<c r="D1"><v>100</v></c></row>)";
  // Only dates move by the 1462-day offset: serial 0 becomes 1462 and 43893.5 becomes 45355.5,
  // while the time-only 0.25 and the general 100 stay as written.
  auto sheets = read(xlsx_entries(rows, parts));
  ASSERT_TRUE(sheets) << sheets.error();
  // 1904-01-01 is serial 1462; 2024-03-05 noon is 43893.5 in the 1904 system.
  expect_cells((*sheets)[0], {
                                 {0, 0, cell("1462", kDate)},
                                 {0, 1, cell("45355.5", kDate)},
                                 {0, 2, cell("0.25", kTime)},
                                 {0, 3, cell("100", kGeneral)},
                             });
}

TEST(XlsxReader, SheetsInWorkbookOrderAndSparseFarCells) {
  // The corner cell XFD1048576 gives that sheet the full 1,048,576 rows and that row the full
  // 16,384 columns, yet it is the only cell expected; the sheet with no rows reads as zero rows.
  auto sheets = read(xlsx_entries({{"First", R"(<row r="1"><c r="A1"><v>1</v></c></row>)"},
                                   {"Far", R"(<row r="1048576"><c r="XFD1048576"><v>2</v></c></row>)"},
                                   {"Empty", ""}},
                                  {}));
  ASSERT_TRUE(sheets) << sheets.error();
  ASSERT_EQ(sheets->size(), 3u);
  EXPECT_EQ((*sheets)[0].name, "First");
  EXPECT_EQ((*sheets)[1].name, "Far");
  EXPECT_EQ((*sheets)[1].row_count(), 1'048'576u);
  EXPECT_EQ((*sheets)[1].row_length(1'048'575), 16'384u);
  expect_cells((*sheets)[1], {{1'048'575, 16'383, cell("2", kGeneral)}});
  EXPECT_EQ((*sheets)[2].row_count(), 0u);
}

TEST(XlsxReader, RefusesWhatTheGridAndLimitsDoNotHold) {
  struct Case {
    const char* what;
    std::string rows;
    std::uint64_t cells;
    const char* message;
  };
  // Each case fails the whole read instead of dropping a cell; the first three have cell budget to
  // spare, so only the grid or row-order rule trips, and the last gives three values against a
  // budget of two.
  const Case cases[] = {
      {"row past the grid", R"(<row r="1048577"><c><v>1</v></c></row>)", 100, "sheet Sheet1 has a cell beyond XFD1048576"},
      {"column past the grid", R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)", 100, "sheet Sheet1 has a cell beyond XFD1048576"},
      {"rows out of order", R"(<row r="3"><c><v>1</v></c></row><row r="2"><c><v>1</v></c></row>)", 100,
       "sheet Sheet1 lists its rows out of order"},
      {"cell budget", R"(<row r="1"><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row>)", 2,
       "the workbook contains more than 2 populated cells"},
  };
  // ReadLimits::cells bounds the populated cells of the whole workbook, as its message names the
  // workbook, not a sheet.
  for (const Case& c : cases) {
    ReadLimits limits;
    limits.cells = c.cells;
    auto sheets = read(xlsx_entries(c.rows), limits);
    ASSERT_FALSE(sheets) << c.what;
    EXPECT_EQ(sheets.error(), c.message) << c.what;
  }
}

// Escaped characters decode in shared, inline and formula texts; a literal escape written with its
// underscore escaped stays literal.
TEST(XlsxReader, DecodesEscapedCharacters) {
  XlsxParts parts;
  // _x005F_ is an escaped underscore, so the second string becomes the literal text _x0041_
  // instead of being decoded again.
  parts.shared_strings = "<si><t>a_x0009_b_x000D_c</t></si><si><t>_x005F_x0041_</t></si>";
  const std::string row =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
      R"(<c r="C1" t="inlineStr"><is><t>x_x000D_y</t></is></c><c r="D1" t="str"><f>"p"</f><v>p_x0009_q</v></c></row>)";
  auto sheets = read(xlsx_entries(row, parts));
  ASSERT_TRUE(sheets) << sheets.error();
  expect_cells((*sheets)[0], {{0, 0, cell("a\tb\rc", kText)},
                              {0, 1, cell("_x0041_", kText)},
                              {0, 2, cell("x\ry", kText)},
                              {0, 3, cell("p\tq", kText, "=\"p\"")}});
}

// A cell the file names but does not give fails the import with the cell named, instead of a success
// without it.
TEST(XlsxReader, UnreadableCellsFailNamingThem) {
  struct Case {
    std::string rows;
    std::string message;
  };
  // With one shared string, index 1 lies past the end and index x is no number, and both get the
  // same message naming the cell; a reference that starts with a digit and a row number that is no
  // number are reported with the text that failed.
  const Case cases[] = {
      {R"(<row r="2"><c r="B2" t="s"><v>1</v></c></row>)", "sheet Sheet1 cell B2 refers to a shared string the file does not hold"},
      {R"(<row r="1"><c r="A1" t="s"><v>x</v></c></row>)", "sheet Sheet1 cell A1 refers to a shared string the file does not hold"},
      {R"(<row r="1"><c r="1A"><v>1</v></c></row>)", "sheet Sheet1 has a cell whose reference \"1A\" cannot be read"},
      {R"(<row r="x"><c><v>1</v></c></row>)", "sheet Sheet1 has a row whose number \"x\" cannot be read"},
  };
  XlsxParts parts;
  parts.shared_strings = "<si><t>only</t></si>";
  for (const Case& c : cases) {
    auto sheets = read(xlsx_entries(c.rows, parts));
    ASSERT_FALSE(sheets) << c.rows;
    EXPECT_EQ(sheets.error(), c.message);
  }
}

TEST(XlsxReader, ClassifiesNumberFormats) {
  struct Case {
    const char* code;
    NumberFormatShows shows;
  };
  // Quoted text, a [$-409] locale tag, a backslash-escaped d and the E of an exponent each leave a
  // code as a number; mm next to h or ss counts as minutes, so those codes are times, while m/d/yy
  // h:mm, with both date and time parts, is a date.
  const Case cases[] = {
      {"General", NumberFormatShows::Number},       {"0.00%", NumberFormatShows::Number},
      {"#,##0.00 \"days\"", NumberFormatShows::Number}, {"[$-409]#,##0", NumberFormatShows::Number},
      {"0.00E+00", NumberFormatShows::Number},      {"yyyy-mm-dd", NumberFormatShows::Date},
      {"d-mmm", NumberFormatShows::Date},           {"mmm", NumberFormatShows::Date},
      {"m/d/yy h:mm", NumberFormatShows::Date},     {"h:mm AM/PM", NumberFormatShows::Time},
      {"[h]:mm:ss", NumberFormatShows::Time},       {"mm:ss", NumberFormatShows::Time},
      {"[Red]hh:mm;@", NumberFormatShows::Time},    {"\\d0", NumberFormatShows::Number},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_number_format(c.code), c.shows) << c.code;
  }
}

}  // namespace
}  // namespace sheets::interchange
