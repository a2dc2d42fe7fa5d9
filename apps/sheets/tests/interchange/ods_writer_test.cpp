/*
 * Checks the OpenDocument spreadsheet export. ods_content renders sheets into the content XML,
 * ods_formula turns a formula into its "of:" form, and write_ods packs everything into a ZIP
 * archive. Single cells are checked by cutting their markup out of a rendered one-sheet document
 * with table_body and one_cell, so each case compares exact XML. The formula and white-space cases
 * are also written to disk and read back through import_ods_sheets, so what the writer emits must
 * be what the reader restores. The last test checks the archive's entries, their order and
 * compression, and the sizes of its fixed XML parts.
 */
#include "interchange/ods_writer.h"
#include "interchange/ods_reader.h"

#include <gtest/gtest.h>

#include "interchange_fixture.h"
#include "model/cell_ref.h"

namespace sheets::interchange {
namespace {

using namespace testing;
using model::NumberFormat;
using model::NumberFormatKind;

// The XML of one table's cells: what lies between its column element and its end tag.
std::string table_body(const doc::InterchangeSheet& s) {
  const std::string content = ods_content(std::span<const doc::InterchangeSheet>(&s, 1));
  // The cells begin at the first row element and end at the table's end tag. A table without any
  // row gives an empty string instead.
  const std::size_t start = content.find("<table:table-row>");
  const std::size_t end = content.find("</table:table>");
  if (start == std::string::npos) return "";
  return content.substr(start, end - start);
}

// Wraps the cell in a one-row sheet, then strips the 17-character row start tag and the
// 18-character row end tag. This relies on the body holding exactly that one row.
std::string one_cell(const doc::InterchangeCell& cell) {
  std::string body = table_body(sheet("S", {{cell}}));
  const std::string prefix = "<table:table-row>";
  const std::string suffix = "</table:table-row>";
  return body.substr(prefix.size(), body.size() - prefix.size() - suffix.size());
}

// The shown text is the error's own text, for DivZero the "#DIV/0!" the Cells table expects.
// Setting the error is what makes the writer emit a zero float value with
// calcext:value-type="error".
doc::InterchangeCell error_formula(std::string text, model::FormulaError error) {
  doc::InterchangeCell cell = formula(std::move(text), std::string(model::error_text(error)));
  cell.error = error;
  return cell;
}

// Both the shown text "TRUE"/"FALSE" and the truth flag are set. The writer needs the flag to emit
// office:boolean-value instead of a string cell.
doc::InterchangeCell truth_formula(std::string text, bool truth) {
  doc::InterchangeCell cell = formula(std::move(text), truth ? "TRUE" : "FALSE");
  cell.truth = truth;
  return cell;
}

TEST(OdsWriter, Cells) {
  struct Case {
    const char* what;
    doc::InterchangeCell cell;
    std::string xml;
  };
  // office:value holds the exact double and text:p holds the formatted text. So 0.1 + 0.2 is
  // written as 0.30000000000000004 but shown as 0.3, and 1e-11 is written in plain decimal but
  // shown as 0. Under the Boolean format any text other than TRUE becomes false: "yes" yields
  // office:boolean-value="false" and the text FALSE. Control characters are each replaced by
  // U+FFFD.
  const Case cases[] = {
      {"USD amount", number(1234.5, NumberFormat::of(model::Currency::USD)),
       "<table:table-cell table:style-name=\"coUSD\" office:value-type=\"currency\" office:value=\"1234.5\" "
       "office:currency=\"USD\">"
       "<text:p>$1,234.50</text:p></table:table-cell>"},
      {"percent", number(0.125, NumberFormat::of(NumberFormatKind::Percent)),
       "<table:table-cell table:style-name=\"coPct\" office:value-type=\"percentage\" office:value=\"0.125\">"
       "<text:p>12.50%</text:p></table:table-cell>"},
      {"date", number(45356, NumberFormat::of(model::DateFormat::ISO)),
       "<table:table-cell table:style-name=\"coDate\" office:value-type=\"float\" office:value=\"45356\">"
       "<text:p>2024-03-05</text:p></table:table-cell>"},
      {"time", number(0.4375, NumberFormat::of(model::TimeFormat::H24)),
       "<table:table-cell table:style-name=\"coTime\" office:value-type=\"float\" office:value=\"0.4375\">"
       "<text:p>10:30</text:p></table:table-cell>"},
      {"the double, not its 10-decimal text", number(0.1 + 0.2),
       "<table:table-cell office:value-type=\"float\" office:value=\"0.30000000000000004\"><text:p>0.3</text:p>"
       "</table:table-cell>"},
      {"tiny number in plain decimal", number(1e-11),
       "<table:table-cell office:value-type=\"float\" office:value=\"0.00000000001\"><text:p>0</text:p>"
       "</table:table-cell>"},
      {"Text format keeps digits as a string", number(7, NumberFormat::of(NumberFormatKind::Text)),
       "<table:table-cell office:value-type=\"string\"><text:p>7</text:p></table:table-cell>"},
      {"text 007", text("007", NumberFormat::of(NumberFormatKind::Text)),
       "<table:table-cell office:value-type=\"string\"><text:p>007</text:p></table:table-cell>"},
      {"text that reads as a number stays text", text("12.5"),
       "<table:table-cell office:value-type=\"string\"><text:p>12.5</text:p></table:table-cell>"},
      {"boolean TRUE", text("TRUE", NumberFormat::of(NumberFormatKind::Boolean)),
       "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"><text:p>TRUE</text:p>"
       "</table:table-cell>"},
      {"boolean yes", text("yes", NumberFormat::of(NumberFormatKind::Boolean)),
       "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"><text:p>FALSE</text:p>"
       "</table:table-cell>"},
      {"formula with its value", formula("=SUM(A1:B2)*$C$3", "6", 6.0),
       "<table:table-cell table:formula=\"of:=SUM([.A1:.B2])*[.$C$3]\" office:value-type=\"float\" "
       "office:value=\"6\"><text:p>6</text:p></table:table-cell>"},
      {"formula whose result is the text inf", formula("=\"inf\"", "inf"),
       "<table:table-cell table:formula=\"of:=&quot;inf&quot;\" office:value-type=\"string\"><text:p>inf</text:p>"
       "</table:table-cell>"},
      {"formula whose result is nan text", formula("=LOWER(\"NAN\")", "nan"),
       "<table:table-cell table:formula=\"of:=LOWER(&quot;NAN&quot;)\" office:value-type=\"string\">"
       "<text:p>nan</text:p></table:table-cell>"},
      {"formula with a boolean result", truth_formula("=1<2", true),
       "<table:table-cell table:formula=\"of:=1&lt;2\" office:value-type=\"boolean\" office:boolean-value=\"true\">"
       "<text:p>TRUE</text:p></table:table-cell>"},
      {"formula with an error result", error_formula("=1/0", model::FormulaError::DivZero),
       "<table:table-cell table:formula=\"of:=1/0\" office:value-type=\"float\" office:value=\"0\" "
       "calcext:value-type=\"error\"><text:p>#DIV/0!</text:p></table:table-cell>"},
      {"formula without a value", formula("=A1", ""),
       "<table:table-cell table:formula=\"of:=[.A1]\" office:value-type=\"string\"><text:p></text:p>"
       "</table:table-cell>"},
      {"escaped text", text("a<b> & 'c'"),
       "<table:table-cell office:value-type=\"string\"><text:p>a&lt;b&gt; &amp; 'c'</text:p></table:table-cell>"},
      {"forbidden characters", text(std::string("a\x01\0b", 4)),
       "<table:table-cell office:value-type=\"string\"><text:p>a\uFFFD\uFFFDb</text:p></table:table-cell>"},
  };
  for (const Case& c : cases) {
    // Names the failing case in the report, since every case runs in the same test.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(one_cell(c.cell), c.xml);
  }
}

// References keep their "$" anchors where OpenDocument writes them; a range's columns and rows are
// ordered separately, each keeping its own anchor. Every formula reads back through our reader as the
// same text, or, where the export orders a range's corners, as that ordered text.
TEST(OdsWriter, Formulas) {
  struct Case {
    std::string formula;
    std::string expected;
    std::string read_back;  // empty: the formula itself
  };
  // A reversed range is written with its corners ordered: columns and rows are sorted separately
  // and each keeps its own anchor. For $B3:A$1 the columns sort to A then $B and the rows to $1
  // then 3, giving A$1:$B3. Commas between arguments become semicolons, but commas inside string
  // literals stay.
  const Case cases[] = {
      {"=SUM(A1:B2)*$C$3", "of:=SUM([.A1:.B2])*[.$C$3]", ""},
      {"=SUM(B$1:B1)", "of:=SUM([.B$1:.B1])", ""},
      {"=SUM($A$1:A$2)", "of:=SUM([.$A$1:.A$2])", ""},
      {"=$A1*B$1+$C$1-D1", "of:=[.$A1]*[.B$1]+[.$C$1]-[.D1]", ""},
      {"=VLOOKUP(A2,$D$2:$E$10,2,FALSE)", "of:=VLOOKUP([.A2];[.$D$2:.$E$10];2;FALSE)", ""},
      {"=SUM(B3:A1)", "of:=SUM([.A1:.B3])", "=SUM(A1:B3)"},
      {"=SUM($B3:A$1)", "of:=SUM([.A$1:.$B3])", "=SUM(A$1:$B3)"},
      {"=SUM($B$3:A1)", "of:=SUM([.A1:.$B$3])", "=SUM(A1:$B$3)"},
      {"=SUM(A$3:$A1)", "of:=SUM([.A1:.$A$3])", "=SUM(A1:$A$3)"},
      {"=SUM(B3 : $a$1)", "of:=SUM([.$A$1:.B3])", "=SUM($A$1:B3)"},
      {"=$b$2", "of:=[.$B$2]", "=$B$2"},
      {"=IF(A1>0,\"a,b\",B2)", "of:=IF([.A1]>0;\"a,b\";[.B2])", ""},
      {"=CONCAT(\"$A$1\",$A$1)", "of:=CONCAT(\"$A$1\";[.$A$1])", ""},
      {"=\"say \"\"B$2, C3\"\"\"&B2", "of:=\"say \"\"B$2, C3\"\"\"&[.B2]", ""},
      {"=\"é\"&A1", "of:=\"é\"&[.A1]", ""},
      {"=LOG10($A$1)+ATAN2(B$2,$C3)", "of:=LOG10([.$A$1])+ATAN2([.B$2];[.$C3])", ""},
      {"=ROUND(XFD1048576,2)", "of:=ROUND([.XFD1048576];2)", ""},
      {"=$XFE$1+A$1048577", "of:=[.$XFE$1]+[.A$1048577]", ""},
      {"1+1", "of:=1+1", "=1+1"},
  };
  // One formula per row, so row r of the read-back sheet holds case r.
  doc::InterchangeSheet::DenseRows rows;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(ods_formula(c.formula), c.expected);
    // An empty cached value is enough here, because only the formula text is compared after
    // reading back.
    rows.push_back({formula(c.formula, "")});
  }

  TempDir dir;
  const fs::path path = dir.path() / "formulas.ods";
  const doc::InterchangeSheet written[] = {sheet("S", rows)};
  ASSERT_TRUE(write_ods(path, written));
  auto read = import_ods_sheets(path);
  ASSERT_TRUE(read) << read.error();
  for (std::size_t r = 0; r < std::size(cases); ++r) {
    const Case& c = cases[r];
    SCOPED_TRACE(c.formula);
    // Column 0 of row r, matching the single-cell rows built above.
    const doc::InterchangeCell* cell = (*read)[0].cell(r, 0);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->formula);
    EXPECT_EQ(*cell->formula, c.read_back.empty() ? c.formula : c.read_back);
  }
}

TEST(OdsWriter, TablesAndRows) {
  // The sheet name holds "&" and quotes, which must come out escaped in table:name. An empty sheet
  // still gets one column element, repeated once.
  doc::InterchangeSheet named = sheet("A&B \"x\"", {});
  const std::string content = ods_content(std::span<const doc::InterchangeSheet>(&named, 1));
  EXPECT_NE(content.find("<table:table table:name=\"A&amp;B &quot;x&quot;\">"
                         "<table:table-column table:number-columns-repeated=\"1\"/></table:table>"),
            std::string::npos);

  // Rows as they are, each slot an element: A1 and C2.
  doc::InterchangeSheet s = sheet("S", {{text("a")}, {std::nullopt, std::nullopt, text("c")}});
  // The widest row, the second, sets the width to 3 even though the first row holds only A1.
  EXPECT_EQ(max_row_width(s), 3u);
  // The first row is not padded to the width. Each missing slot in the second row is written as an
  // empty table:table-cell.
  EXPECT_EQ(table_body(s),
            "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>a</text:p></table:table-cell>"
            "</table:table-row><table:table-row><table:table-cell/><table:table-cell/><table:table-cell "
            "office:value-type=\"string\"><text:p>c</text:p></table:table-cell></table:table-row>");
}

TEST(OdsWriter, LargeSparseSheetsRepeatEmptyRuns) {
  // A1 and XFD1048576: 1.7e10 slots, written in a few elements.
  doc::InterchangeSheet far("Far");
  // Row and column counts come from model::kMaxColumns and kMaxRows: 16384 columns and 1048576
  // rows in the expected XML, with kMaxRows - 2 = 1048574 empty rows between the two filled rows.
  far.begin_row(model::kMaxColumns);
  far.add_cell(0, text("first"));
  far.push_empty_rows(model::kMaxRows - 2, model::kMaxColumns);
  far.begin_row(model::kMaxColumns);
  far.add_cell(model::kMaxColumns - 1, text("last"));
  const std::string content = ods_content(std::span<const doc::InterchangeSheet>(&far, 1));
  // The size bound holds only if empty cells and empty rows are written as repeat counts rather
  // than one element each.
  EXPECT_LT(content.size(), 6000u);
  // After "first", the remaining 16383 columns of row 1 collapse into one repeated cell. The
  // 1048574 middle rows become one row element repeated that many times. The last row has 16383
  // empty cells before "last".
  EXPECT_NE(content.find("<table:table-column table:number-columns-repeated=\"16384\"/>"
                         "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>first</text:p>"
                         "</table:table-cell><table:table-cell table:number-columns-repeated=\"16383\"/>"
                         "</table:table-row><table:table-row table:number-rows-repeated=\"1048574\">"
                         "<table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
                         "<table:table-row><table:table-cell table:number-columns-repeated=\"16383\"/>"
                         "<table:table-cell office:value-type=\"string\"><text:p>last</text:p></table:table-cell>"
                         "</table:table-row></table:table>"),
            std::string::npos);
}

// White space that readers would collapse is written as elements, a line feed as a new paragraph and a
// carriage return as a character reference; every text reads back as itself.
TEST(OdsWriter, WhiteSpaceSurvives) {
  struct Case {
    std::string text;
    std::string paragraphs;
  };
  // A single inner space stays as it is. Leading, trailing and repeated spaces each become a
  // <text:s/> element. A line feed splits the paragraph. Carriage return and tab become the
  // character references &#13; and &#9;.
  const Case cases[] = {
      {"a b", "<text:p>a b</text:p>"},
      {"a\rb", "<text:p>a&#13;b</text:p>"},
      {"a\tb", "<text:p>a&#9;b</text:p>"},
      {"one\ntwo", "<text:p>one</text:p><text:p>two</text:p>"},
      {" two  spaces ", "<text:p><text:s/>two<text:s/><text:s/>spaces<text:s/></text:p>"},
      {"x \r\n\t y", "<text:p>x<text:s/>&#13;</text:p><text:p>&#9;<text:s/>y</text:p>"},
  };
  TempDir dir;
  doc::InterchangeSheet::DenseRows rows;
  for (const Case& c : cases) {
    EXPECT_EQ(one_cell(text(c.text)),
              "<table:table-cell office:value-type=\"string\">" + c.paragraphs + "</table:table-cell>")
        << c.text;
    // Each text also goes into its own row, so the same cases can be read back from a real file
    // below.
    rows.push_back({text(c.text)});
  }
  const fs::path path = dir.path() / "space.ods";
  const doc::InterchangeSheet written[] = {sheet("S", rows)};
  ASSERT_TRUE(write_ods(path, written));
  auto read = import_ods_sheets(path);
  ASSERT_TRUE(read) << read.error();
  for (std::size_t r = 0; r < std::size(cases); ++r) {
    const doc::InterchangeCell* cell = (*read)[0].cell(r, 0);
    ASSERT_NE(cell, nullptr) << cases[r].text;
    // The read-back text is compared with imported_text of the original rather than with the
    // original itself.
    EXPECT_EQ(cell->text, imported_text(cases[r].text)) << cases[r].text;
  }
}

TEST(OdsWriter, Archive) {
  TempDir dir;
  const fs::path path = dir.path() / "out.ods";
  // Fills the destination with 100000 bytes first. Getting exactly three entries back shows
  // write_ods replaced the file instead of adding to it.
  write_text(path, std::string(100'000, 'x'));  // truncated, not appended to
  const doc::InterchangeSheet sheets[] = {sheet("One", {{number(1)}}), sheet("Two", {{text("x")}})};
  ASSERT_TRUE(write_ods(path, sheets));
  const std::vector<ZipEntry> entries = zip_entries(path);
  // The archive holds the mimetype first, then the manifest, then the content, and nothing else.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "mimetype");
  EXPECT_EQ(entries[0].bytes, "application/vnd.oasis.opendocument.spreadsheet");
  // The mimetype is stored uncompressed. With the 30-byte fixed ZIP local header and the 8-byte
  // name "mimetype" in front, its 46 bytes begin at offset 38.
  EXPECT_EQ(entries[0].method, ZIP_CM_STORE);
  EXPECT_EQ(entries[1].name, "META-INF/manifest.xml");
  EXPECT_EQ(entries[1].bytes.size(), 397u);
  EXPECT_EQ(entries[1].bytes, ods_manifest());
  EXPECT_EQ(entries[1].method, ZIP_CM_DEFLATE);
  EXPECT_EQ(entries[2].name, "content.xml");
  EXPECT_EQ(entries[2].method, ZIP_CM_DEFLATE);
  EXPECT_EQ(entries[2].bytes, ods_content(sheets));
  // The mimetype entry's bytes start at offset 38, where format sniffers look for them.
  EXPECT_EQ(read_text(path).substr(30, 8 + 46), "mimetype" + std::string(kOdsMimeType));

  // The XML declaration plus its line feed fill the first 39 bytes, so the root start tag begins
  // at index 39. Searching for ">" from index 40 finds the end of that tag.
  const std::string& content = entries[2].bytes;
  EXPECT_TRUE(content.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "));
  const std::size_t root_end = content.find('>', 40);
  const std::string root = content.substr(39, root_end - 39 + 1);
  // Pins the exact size of the root tag, so any added or changed namespace declaration shows up
  // here.
  EXPECT_EQ(root.size(), 361u + 56u + 85u) << "the fixed root plus the declarations of the of and calcext prefixes";
  EXPECT_NE(root.find(" xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\""), std::string::npos);
  // 25 is the length of the <office:automatic-styles> start tag, so the measured span is only what
  // lies between the start and end tags.
  const std::size_t styles = content.find("<office:automatic-styles>") + 25;
  EXPECT_EQ(content.find("</office:automatic-styles>") - styles, 3598u);
  EXPECT_TRUE(content.ends_with("</office:spreadsheet></office:body></office:document-content>"));

  // The parent folder does not exist, so opening the archive fails and write_ods returns false.
  EXPECT_FALSE(write_ods(dir.path() / "missing" / "out.ods", sheets));
}

}  // namespace
}  // namespace sheets::interchange
