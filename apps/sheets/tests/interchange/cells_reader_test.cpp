/*
 * Tests the conversion of cell contents read from ODS and XLSX files into this application's own
 * inputs. Formulas are rewritten into the application's syntax. Texts that would otherwise parse
 * as another kind of value are protected with an apostrophe. ISO dates and durations become day
 * numbers, and error codes and numbers become cells.
 */
#include <gtest/gtest.h>

#include "interchange/imported_cells.h"
#include "model/numeric.h"

namespace sheets::interchange {
namespace {

using doc::InterchangeFormat;

// ODS formulas lose their prefix and brackets, and ";" separators become ",". XLSX formulas only
// gain "=". Text inside quotes is never rewritten, even with doubled quotes. A sheet-qualified
// reference turns its separating dot into "!", but a dot inside a quoted sheet name stays.
TEST(ImportedFormula, ConvertsBracketsPrefixesAndSeparators) {
  struct Case {
    const char* what;
    const char* input;
    InterchangeFormat format;
    const char* expected;
  };
  const Case cases[] = {
      {"ods range", "of:=SUM([.A1:.B2])", InterchangeFormat::Ods, "=SUM(A1:B2)"},
      {"ods cells", "of:=[.A1]+[.B1]", InterchangeFormat::Ods, "=A1+B1"},
      {"xlsx plain", "SUM(A1:A3)", InterchangeFormat::Xlsx, "=SUM(A1:A3)"},
      {"msoxl prefix", "msoxl:=A1", InterchangeFormat::Xlsx, "=A1"},
      {"oooc prefix and spaces", "  oooc:=[.A1]*2 ", InterchangeFormat::Ods, "=A1*2"},
      {"bare bracket name", "[Col]+1", InterchangeFormat::Xlsx, "=Col+1"},
      {"unclosed bracket", "of:=[.A1", InterchangeFormat::Ods, "=A1"},
      // Arguments are separated by ";" in ODS and "," here; quoted strings stay as they are.
      {"ods separators", "of:=IF([.A1]>0;\"a;b\";\"[.C1]\")", InterchangeFormat::Ods, "=IF(A1>0,\"a;b\",\"[.C1]\")"},
      {"doubled quotes", "of:=CONCAT(\"say \"\"[x]; y\"\"\";[.A1])", InterchangeFormat::Ods,
       "=CONCAT(\"say \"\"[x]; y\"\"\",A1)"},
      {"xlsx keeps semicolons", "A1&\";\"", InterchangeFormat::Xlsx, "=A1&\";\""},
      // Another sheet's reference keeps its sheet, so it cannot be taken for one on this sheet.
      {"other sheet", "of:=[$Sheet2.$C$3]", InterchangeFormat::Ods, "=Sheet2!$C$3"},
      {"quoted sheet", "of:=[$'Sheet Two'.C5]*2", InterchangeFormat::Ods, "='Sheet Two'!C5*2"},
      {"dotted quoted sheet", "of:=[$'a.b'.C5]", InterchangeFormat::Ods, "='a.b'!C5"},
      {"other sheet range", "of:=SUM([$Sheet2.A1:.B2])", InterchangeFormat::Ods, "=SUM(Sheet2!A1:B2)"},
      {"range across sheets", "of:=SUM([$S1.A1:$S2.B2])", InterchangeFormat::Ods, "=SUM(S1!A1:S2!B2)"},
      // Future-function prefixes of XLSX files are dropped, but not inside strings.
      {"xlfn", "_xlfn.CONCAT(A1,\"_xlfn.x\")", InterchangeFormat::Xlsx, "=CONCAT(A1,\"_xlfn.x\")"},
      {"xlws", "_xlfn._xlws.SORT(A1:A3)", InterchangeFormat::Xlsx, "=SORT(A1:A3)"},
      {"xlsx sheet name untouched", "'My [x] sheet'!A1", InterchangeFormat::Xlsx, "='My [x] sheet'!A1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert_imported_formula(c.input, c.format), c.expected) << c.what;
  }
}

// An apostrophe is prefixed whenever the text would otherwise read as a number, boolean, formula,
// percentage, currency, date or time. A leading apostrophe gets a second one, so one survives.
// Surrounding spaces and the empty text stay unchanged.
TEST(ImportedText, KeepsTextThatWouldReadAsSomethingElse) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"plain", "plain"}, {"007", "'007"},     {"1e3", "'1e3"},   {"TRUE", "'TRUE"},
      {"=1+1", "'=1+1"},  {"50%", "'50%"},     {"$5", "'$5"},     {"2024-03-05", "'2024-03-05"},
      {"9:30", "'9:30"},  {"'quoted", "''quoted"}, {" padded ", " padded "}, {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imported_text(c.input), c.expected) << c.input;
  }
}

// Dates count days from 1899-12-30 as day 0. Its noon gives 0.5, and 06:00 adds 0.25 to
// 2024-03-05's 45356. Durations are also in days: PT36H = 1.5. A month component, a month of 13, a
// non-ISO date or an empty "PT" all give nullopt.
TEST(ImportedValues, DatesDurationsAndErrors) {
  EXPECT_EQ(parse_iso_date_time("2024-03-05"), 45356.0);
  EXPECT_EQ(parse_iso_date_time("1899-12-30T12:00:00"), 0.5);
  EXPECT_EQ(parse_iso_date_time("2024-03-05T06:00:00.000Z"), 45356.25);
  EXPECT_EQ(parse_iso_date_time("2024-13-05"), std::nullopt);
  EXPECT_EQ(parse_iso_date_time("05/03/2024"), std::nullopt);
  EXPECT_EQ(parse_iso_duration("PT12H00M00S"), 0.5);
  EXPECT_EQ(parse_iso_duration("PT36H"), 1.5);
  EXPECT_EQ(parse_iso_duration("-P1DT12H"), -1.5);
  EXPECT_EQ(parse_iso_duration("P0Y0M0DT6H0M0S"), 0.25);
  EXPECT_EQ(parse_iso_duration("P1M"), std::nullopt);
  EXPECT_EQ(parse_iso_duration("PT"), std::nullopt);

  // Known error codes map to internal names, and an unrecognised code such as "#SPILL!" is kept as
  // written. Tiny numbers are written in plain decimals, not exponent form.
  EXPECT_EQ(error_cell("#DIV/0!").text, "#Div0");
  EXPECT_EQ(error_cell("#N/A").text, "#NA");
  EXPECT_EQ(error_cell("#GETTING_DATA").text, "#GettingData");
  EXPECT_EQ(error_cell("#SPILL!").text, "#SPILL!");
  EXPECT_EQ(number_cell(0.00000000001).text, "0.00000000001");
  // The text may carry more digits than typed, but it reads back to the same double.
  EXPECT_EQ(model::parse_decimal(number_cell(1234567.891).text), 1234567.891);
}

}  // namespace
}  // namespace sheets::interchange
