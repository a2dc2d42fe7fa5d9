/*
 * Tests the XLSX exporter: sheet naming, number format codes, the XML written for each cell, and
 * round trips back through the importer. Tests build InterchangeSheets with fixture helpers such
 * as sheet, number, text and formula, and call export_xlsx. They then pull single archive entries
 * with zip_entry and compare whole cell elements found by cell_xml. Shared strings and styles are
 * numbered across the workbook, so the expected indexes follow the order cells are written, first
 * sheet first and row by row. One test exports under a comma-decimal C locale to show that numbers
 * keep a point.
 */
#include "interchange/xlsx_writer.h"
#include "interchange/xlsx_reader.h"

#include <locale.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "interchange_fixture.h"

namespace sheets::interchange {
namespace {

using namespace testing;
using model::NumberFormat;
using model::NumberFormatKind;

// Builds empty sheets that carry only the given names and returns the names xlsx_sheet_names
// derives for them, in the same order.
std::vector<std::string> names_of(const std::vector<std::string>& sheet_names) {
  std::vector<doc::InterchangeSheet> sheets;
  for (const std::string& name : sheet_names) sheets.emplace_back(name);
  return xlsx_sheet_names(sheets);
}

TEST(XlsxWriter, SheetNames) {
  const std::string long_a(40, 'a');
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> expected;
  };
  // Duplicates compare without case and take " (n)", and the suffix counts toward the 31-character
  // cap, so 27 a's plus " (2)" make 31. Forbidden characters become underscores and an empty name
  // becomes Sheet. An apostrophe at either end becomes an underscore, also when the cut to 31
  // leaves one last: 30 x's then an apostrophe. The cap counts characters: 20 x's and 15 é's keep
  // 11 é's.
  const Case cases[] = {
      {"case-insensitive duplicates", {"Budget", "budget", "BUDGET"}, {"Budget", "budget (2)", "BUDGET (3)"}},
      {"same first 31 characters", {long_a, long_a + "b"}, {std::string(31, 'a'), std::string(27, 'a') + " (2)"}},
      {"forbidden characters", {"Q1/Q2", "[]", "a:b*c?d\\e"}, {"Q1_Q2", "__", "a_b_c_d_e"}},
      {"empty names", {"", ""}, {"Sheet", "Sheet (2)"}},
      {"apostrophes at the ends", {"'quoted'", "'", "it's"}, {"_quoted_", "_", "it's"}},
      {"apostrophe brought to the end by the cut", {std::string(30, 'x') + "'yz"}, {std::string(30, 'x') + "_"}},
      {"Unicode lower-casing", {"ÄRGER", "ärger"}, {"ÄRGER", "ärger (2)"}},
      {"31 characters, not bytes", {std::string(20, 'x') + "ééééééééééééééé"},
       {std::string(20, 'x') + "ééééééééééé"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(names_of(c.names), c.expected);
  }
  EXPECT_EQ(sanitize_sheet_name("'a/b'"), "'a_b'") << "apostrophes are only the XLSX naming step's concern";
}

TEST(XlsxWriter, NumberFormatCodes) {
  struct Case {
    NumberFormat format;
    std::optional<std::string_view> code;
  };
  // Each currency puts its symbol before or after the number as listed, and JPY has no decimals;
  // the default, Boolean and Text formats have no code, and in Cells their cells carry no s
  // attribute.
  const Case cases[] = {
      {NumberFormat::of(NumberFormatKind::Number), "#,##0.00"},
      {NumberFormat::of(model::Currency::USD), "$#,##0.00"},
      {NumberFormat::of(model::Currency::EUR), "#,##0.00 €"},
      {NumberFormat::of(model::Currency::GBP), "£#,##0.00"},
      {NumberFormat::of(model::Currency::JPY), "¥#,##0"},
      {NumberFormat::of(model::Currency::CHF), "#,##0.00 \"CHF\""},
      {NumberFormat::of(model::Currency::CAD), "$#,##0.00"},
      {NumberFormat::of(model::Currency::AUD), "$#,##0.00"},
      {NumberFormat::of(model::Currency::CNY), "¥#,##0.00"},
      {NumberFormat::of(model::Currency::INR), "₹#,##0.00"},
      {NumberFormat::of(NumberFormatKind::Percent), "0.00%"},
      {NumberFormat::of(model::DateFormat::US), "yyyy-mm-dd"},
      {NumberFormat::of(model::TimeFormat::H12), "hh:mm"},
      {NumberFormat{}, std::nullopt},
      {NumberFormat::of(NumberFormatKind::Boolean), std::nullopt},
      {NumberFormat::of(NumberFormatKind::Text), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(model::format_id_string(c.format));
    EXPECT_EQ(xlsx_number_format(c.format), c.code);
  }
}

// The XML of the cell element at `ref` in the first worksheet, e.g. <c r="A1" s="1"><v>12.5</v></c>.
std::string cell_xml(const std::string& sheet_xml, const std::string& ref) {
  // Matching the closing quote after ref keeps A1 from finding A10; a cell the sheet does not hold
  // yields an empty string.
  const std::size_t start = sheet_xml.find("<c r=\"" + ref + "\"");
  if (start == std::string::npos) return "";
  std::size_t end = sheet_xml.find("</c>", start);
  const std::size_t self_closing = sheet_xml.find("/>", start);
  // A self-closing element is used when its first '>' directly follows a '/>' that comes before
  // any '</c>'; end then moves back two, so end + 4 stops just after '/>'. For <c r="T1"/> at 0,
  // '/>' sits at 9, end becomes 7, and the substring runs 11 characters, the whole element.
  if (self_closing < end && sheet_xml.find('>', start) == self_closing + 1) end = self_closing - 2;
  return sheet_xml.substr(start, end + 4 - start);
}

TEST(XlsxWriter, Cells) {
  TempDir dir;
  const fs::path path = dir.path() / "out.xlsx";
  // The second sheet checks that the workbook lists the name Q1/Q2 in its sanitized form Q1_Q2.
  const doc::InterchangeSheet sheets[] = {
      sheet("Cells", {{number(12.5, NumberFormat::of(NumberFormatKind::Percent)),
                       number(12.5, NumberFormat::of(NumberFormatKind::Text)), number(12.5)},
                      {text("TRUE", NumberFormat::of(NumberFormatKind::Boolean)),
                       text("yes", NumberFormat::of(NumberFormatKind::Boolean)), text("TRUE")},
                      {number(0.5, NumberFormat::of(model::TimeFormat::H12)), formula("=A1*2", "25", 25.0),
                       formula("=B9", "")},
                      {formula("=\"inf\"", "inf"), text(std::string("a\x01" "b")), text("12.5")},
                      {formula("=IF(A1,\"x\x02\",1)", "x\x02"), number(0.1 + 0.2), number(1e-11)}}),
      sheet("Q1/Q2", {{text("other")}}),
  };
  ASSERT_TRUE(export_xlsx(path, sheets));
  const std::optional<std::string> workbook = zip_entry(path, "xl/workbook.xml");
  ASSERT_TRUE(workbook);
  EXPECT_NE(workbook->find("name=\"Cells\""), std::string::npos);
  EXPECT_NE(workbook->find("name=\"Q1_Q2\""), std::string::npos);
  const std::optional<std::string> xml = zip_entry(path, "xl/worksheets/sheet1.xml");
  const std::optional<std::string> strings = zip_entry(path, "xl/sharedStrings.xml");
  const std::optional<std::string> styles = zip_entry(path, "xl/styles.xml");
  ASSERT_TRUE(xml && strings && styles);

  struct Case {
    const char* ref;
    std::string expected;
  };
  // Percent and time formats on numbers get styles 1 and 2 in order of first use, a Text-formatted
  // number becomes a shared string, and Boolean-formatted text becomes t="b" with 1 only for TRUE.
  // A formula with an empty display is written with cached value 0, the one displaying inf is a
  // str cell, and \x01 and \x02 come out as U+FFFD.
  const Case cases[] = {
      {"A1", "<c r=\"A1\" s=\"1\"><v>12.5</v></c>"},
      {"B1", "<c r=\"B1\" t=\"s\"><v>0</v></c>"},
      {"C1", "<c r=\"C1\"><v>12.5</v></c>"},
      {"A2", "<c r=\"A2\" t=\"b\"><v>1</v></c>"},
      {"B2", "<c r=\"B2\" t=\"b\"><v>0</v></c>"},
      {"C2", "<c r=\"C2\" t=\"s\"><v>1</v></c>"},
      {"A3", "<c r=\"A3\" s=\"2\"><v>0.5</v></c>"},
      {"B3", "<c r=\"B3\"><f>A1*2</f><v>25</v></c>"},
      {"C3", "<c r=\"C3\"><f>B9</f><v>0</v></c>"},
      {"A4", "<c r=\"A4\" t=\"str\"><f>\"inf\"</f><v>inf</v></c>"},
      {"B4", "<c r=\"B4\" t=\"s\"><v>2</v></c>"},
      {"C4", "<c r=\"C4\" t=\"s\"><v>0</v></c>"},  // the same string as B1
      {"A5", "<c r=\"A5\" t=\"str\"><f>IF(A1,\"x\uFFFD\",1)</f><v>x\uFFFD</v></c>"},
      // The library prints 16 significant digits, which does not always read back to the same double.
      {"B5", "<c r=\"B5\"><v>0.3</v></c>"},
      {"C5", "<c r=\"C5\"><v>9.999999999999999E-12</v></c>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(cell_xml(*xml, c.ref), c.expected);
  }
  // The shared strings hold the text form of the Text-formatted number and the plain TRUE text,
  // and styles.xml holds the codes behind s=1 and s=2.
  EXPECT_NE(strings->find("<t>12.5</t>"), std::string::npos);
  EXPECT_NE(strings->find("<t>TRUE</t>"), std::string::npos);
  EXPECT_NE(strings->find("<t>a\uFFFDb</t>"), std::string::npos);
  EXPECT_NE(styles->find("formatCode=\"0.00%\""), std::string::npos);
  EXPECT_NE(styles->find("formatCode=\"hh:mm\""), std::string::npos);
}

// A formula whose result is a boolean is a boolean cell, one whose result is the text "TRUE" a text,
// wherever the cell sits and whatever its format; the reader takes them back as they were.
TEST(XlsxWriter, BooleanFormulaResultsAreBooleans) {
  // Sets truth beside a TRUE or FALSE display; the display alone is not enough, as C1 shows by
  // displaying TRUE while being written as a str cell.
  auto truth = [](std::string text, bool value, NumberFormat format = {}) {
    doc::InterchangeCell cell = formula(std::move(text), value ? "TRUE" : "FALSE", std::nullopt, format);
    cell.truth = value;
    return cell;
  };
  TempDir dir;
  const fs::path path = dir.path() / "truth.xlsx";
  // Thirty dense rows with only row 29 filled put a boolean formula at C30 of the third sheet,
  // checking cells far below the first rows.
  doc::InterchangeSheet::DenseRows far(30);
  far[29] = {std::nullopt, std::nullopt, truth("=B1>1", true)};
  const doc::InterchangeSheet sheets[] = {
      sheet("Plain", {{text("x")}}),
      sheet("Truth", {{truth("=1<2", true), truth("=1>2", false), formula("=\"TRUE\"", "TRUE"),
                       truth("=ISBLANK(Z9)", true, NumberFormat::of(NumberFormatKind::Percent))},
                      {number(3), text("TRUE"), truth("=A2=3", true)}}),
      sheet("Far", far),
  };
  ASSERT_TRUE(export_xlsx(path, sheets));
  const std::optional<std::string> xml = zip_entry(path, "xl/worksheets/sheet2.xml");
  ASSERT_TRUE(xml);
  struct Case {
    const char* ref;
    std::string expected;
  };
  // D1 keeps its Percent style as s=1 yet is still written t="b", with the style attribute before
  // the type.
  const Case cases[] = {
      {"A1", "<c r=\"A1\" t=\"b\"><f>1&lt;2</f><v>1</v></c>"},
      {"B1", "<c r=\"B1\" t=\"b\"><f>1&gt;2</f><v>0</v></c>"},
      {"C1", "<c r=\"C1\" t=\"str\"><f>\"TRUE\"</f><v>TRUE</v></c>"},
      {"D1", "<c r=\"D1\" s=\"1\" t=\"b\"><f>ISBLANK(Z9)</f><v>1</v></c>"},
      {"B2", "<c r=\"B2\" t=\"s\"><v>1</v></c>"},  // the strings are shared by every worksheet
      {"C2", "<c r=\"C2\" t=\"b\"><f>A2=3</f><v>1</v></c>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(cell_xml(*xml, c.ref), c.expected);
  }
  EXPECT_EQ(cell_xml(*zip_entry(path, "xl/worksheets/sheet3.xml"), "C30"),
            "<c r=\"C30\" t=\"b\"><f>B1&gt;1</f><v>1</v></c>");

  // Reading the file back returns booleans for the cells whose truth was set and text for the
  // formula whose result is the text TRUE.
  auto read = import_xlsx_sheets(path);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 3u);
  const doc::InterchangeCell* a1 = (*read)[1].cell(0, 0);
  const doc::InterchangeCell* b1 = (*read)[1].cell(0, 1);
  const doc::InterchangeCell* c1 = (*read)[1].cell(0, 2);
  ASSERT_TRUE(a1 && b1 && c1);
  EXPECT_EQ(*a1, cell("TRUE", kBoolean, "=1<2"));
  EXPECT_EQ(*b1, cell("FALSE", kBoolean, "=1>2"));
  EXPECT_EQ(*c1, cell("TRUE", kText, "=\"TRUE\""));
}

// Error results are error cells, and texts that look like escapes or hold control characters read back as
// themselves.
TEST(XlsxWriter, ErrorResultsAndEscapedTextsKeepTheirTypeAndValue) {
  // Builds a formula cell that displays the error's text and carries the error itself, which is
  // what decides its written form.
  auto failed = [](std::string text, model::FormulaError error) {
    doc::InterchangeCell cell = formula(std::move(text), std::string(model::error_text(error)));
    cell.error = error;
    return cell;
  };
  TempDir dir;
  const fs::path path = dir.path() / "errors.xlsx";
  const doc::InterchangeSheet sheets[] = {
      sheet("S", {{failed("=1/0", model::FormulaError::DivZero), failed("=NA()", model::FormulaError::NotAvailable),
                   formula("=\"#N/A\"", "#N/A"), failed("=A1", model::FormulaError::Cycle)},
                  {text("_x0041_"), text("a\tb\rc"), formula("=\"_x0009_\"", "_x0009_")}}),
  };
  ASSERT_TRUE(export_xlsx(path, sheets));
  const std::optional<std::string> xml = zip_entry(path, "xl/worksheets/sheet1.xml");
  ASSERT_TRUE(xml);
  // Errors that XLSX has are written t="e" in its spelling, while a formula whose result is the
  // text #N/A stays t="str".
  EXPECT_EQ(cell_xml(*xml, "A1"), "<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>");
  EXPECT_EQ(cell_xml(*xml, "B1"), "<c r=\"B1\" t=\"e\"><f>NA()</f><v>#N/A</v></c>");
  EXPECT_EQ(cell_xml(*xml, "C1"), "<c r=\"C1\" t=\"str\"><f>\"#N/A\"</f><v>#N/A</v></c>");
  // The system's own cycle error has no XLSX form.
  EXPECT_EQ(cell_xml(*xml, "D1"), "<c r=\"D1\" t=\"str\"><f>A1</f><v>#CYCLE!</v></c>");
  // The literal text _x0041_ is stored with its underscore escaped as _x005F_, so reading it back
  // gives the same text, not a decoded character.
  EXPECT_NE(zip_entry(path, "xl/sharedStrings.xml")->find("_x005F_x0041_"), std::string::npos);

  // Read back, each error comes in as text in the model's spelling (#Div0, #NA), and the
  // escape-like and control-character texts return unchanged.
  auto read = import_xlsx_sheets(path);
  ASSERT_TRUE(read) << read.error();
  expect_cells((*read)[0], {{0, 0, cell("#Div0", kText, "=1/0")},
                            {0, 1, cell("#NA", kText, "=NA()")},
                            {0, 2, cell("#N/A", kText, "=\"#N/A\"")},
                            {0, 3, cell("#CYCLE!", kText, "=A1")},
                            {1, 0, cell("_x0041_", kText)},
                            {1, 1, cell("a\tb\rc", kText)},
                            {1, 2, cell("_x0009_", kText, "=\"_x0009_\"")}});
}

TEST(XlsxWriter, TooLongATextNamesItsCell) {
  TempDir dir;
  // Row index 6, column index 1 is B7, the reference the error must name; the limit counts
  // characters, so 32,766 x's plus the two-byte é still fit, while 32,768 x's do not.
  doc::InterchangeSheet::DenseRows rows(7);
  rows[6] = {std::nullopt, text(std::string(32'767, 'x'))};
  ASSERT_TRUE(export_xlsx(dir.path() / "fits.xlsx", std::vector{sheet("S", rows)}));
  rows[6] = {std::nullopt, text(std::string(32'766, 'x') + "é")};
  ASSERT_TRUE(export_xlsx(dir.path() / "fits2.xlsx", std::vector{sheet("S", rows)})) << "characters, not bytes";
  rows[6] = {std::nullopt, text(std::string(32'768, 'x'))};
  EXPECT_EQ(export_xlsx(dir.path() / "long.xlsx", std::vector{sheet("S", rows)}).error(),
            "cell B7 holds more than 32,767 characters, the most an XLSX cell can hold");
}

// Under a locale whose decimal mark is a comma, numbers are still written with a point. The machine must
// have such a locale installed; without one the check is skipped.
TEST(XlsxWriter, NumbersIgnoreACommaDecimalLocale) {
  // Tries German, French and Dutch UTF-8 locale names in both spellings and keeps the first one
  // newlocale can create.
  locale_t comma = static_cast<locale_t>(nullptr);
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "nl_NL.utf8"}) {
    comma = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (comma != static_cast<locale_t>(nullptr)) break;
  }
  if (comma == static_cast<locale_t>(nullptr)) {
    GTEST_SKIP() << "no comma-decimal locale (de_DE.UTF-8, fr_FR.UTF-8, nl_NL.UTF-8) is installed; "
                    "the check of numbers under such a locale is skipped";
  }
  TempDir dir;
  const fs::path path = dir.path() / "comma.xlsx";
  // Uselocale switches only this thread; snprintf runs under the comma locale so the test can
  // confirm that it really prints 0,5.
  const locale_t previous = uselocale(comma);
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.1f", 0.5);
  const bool written = export_xlsx(path, std::vector{sheet("S", {{number(0.5), number(1234.25)}})}).has_value();
  // The locale is restored and freed before any ASSERT, because a failing ASSERT returns from the
  // test and would leave the thread on the comma locale with the locale object still allocated.
  uselocale(previous);
  freelocale(comma);
  ASSERT_STREQ(printed, "0,5") << "the locale does not use a decimal comma";
  ASSERT_TRUE(written);
  const std::optional<std::string> xml = zip_entry(path, "xl/worksheets/sheet1.xml");
  ASSERT_TRUE(xml);
  EXPECT_EQ(cell_xml(*xml, "A1"), "<c r=\"A1\"><v>0.5</v></c>");
  EXPECT_EQ(cell_xml(*xml, "B1"), "<c r=\"B1\"><v>1234.25</v></c>");
}

}  // namespace
}  // namespace sheets::interchange
