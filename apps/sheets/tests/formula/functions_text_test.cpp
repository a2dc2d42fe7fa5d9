/*
 * Checks the formula evaluator's text functions by evaluating formulas against small fixed sheets
 * and comparing each result with an expected cell value. Every test passes a table of Case rows to
 * expect_cases, which evaluates each formula through formula_value and labels any mismatch with
 * the row's description. kSheet holds the shared inputs: an absent cell, an error, a 2x2 block, an
 * input without text, literal text and stray bytes. The same inputs serve the length, slicing,
 * joining, searching and formatting tests and the result-size cap tests. The sparse sheets in the
 * last test show that range work follows the populated cells, not the size of the range.
 */
#include <gtest/gtest.h>

#include <string>

#include "formula/eval_fixture.h"

namespace sheets::formula {
namespace {

using model::CellValue;
using model::FormulaError;
using testing::formula_value;
using testing::SheetCells;

// Each helper wraps one alternative of CellValue, so the tables read as text(...), number(...) or
// error(...) instead of bare constructor calls.
CellValue text(std::string value) { return CellValue{std::move(value)}; }
CellValue number(double value) { return CellValue{value}; }
CellValue error(FormulaError value) { return CellValue{value}; }

// One table row: formula is evaluated as written, leading '=' included, and the result is compared
// with expected using CellValue's ==.
struct Case {
  const char* what;
  const char* formula;
  CellValue expected;
};

void expect_cases(const SheetCells& sheet, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    // EXPECT_EQ is non-fatal, so a failing row is reported and the remaining rows still run; the
    // trace adds the row's label and formula to that report.
    SCOPED_TRACE(std::string(c.what) + ": " + c.formula);
    EXPECT_EQ(formula_value(c.formula, sheet), c.expected);
  }
}

// Cells shared by most tests. A2 and A4 are never set, so ranges over column A meet absent cells,
// and A9 serves as an empty cell read as a value. Text starting with '=' is a formula, and the
// leading apostrophe in F1 keeps 007 as text: CONCATENATE(F1,"-",2) gives 007-2.
const SheetCells kSheet{
    {"A1", "x"}, {"A3", "z"},                               // A2 absent
    {"B1", "=1/0"},                                        // an error
    {"C1", "a"}, {"D1", "b"}, {"C2", "c"}, {"D2", "d"},  // a 2x2 block
    {"E1", ""},                                            // an input without text
    {"F1", "'007"},                                        // literal text
    {"G1", "a\xff" "b\xe2\x82"},                          // bytes that are not UTF-8
};

// LEN of an error counts its display text: #DIV/0!, and the #VALUE! that a range argument becomes,
// are both 7 characters. Lengths count code points, so six letters, a space and one emoji give 8,
// although the UTF-8 bytes are more. UPPER uses the full mapping, where ß becomes SS, so a result
// can be longer than its input; the cap test relies on this. In G1 every byte outside a valid
// UTF-8 sequence counts, slices and passes through case mapping as one character of its own.
TEST(TextFunctions, LengthAndCase) {
  expect_cases(kSheet, {
      {"an error is read as its text", "=LEN(1/0)", number(7)},
      {"no argument is the empty text", "=LEN()", number(0)},
      {"characters, not bytes", "=LEN(\"stra\u00dfe \U0001F600\")", number(8)},
      {"numbers in their general text", "=LEN(12.5)", number(4)},
      {"a range is #VALUE! read as text", "=LEN(C1:D2)", number(7)},
      {"full upper-case mapping", "=UPPER(\"stra\u00dfe\")", text("STRASSE")},
      {"upper passes errors through", "=UPPER(B1)", error(FormulaError::DivZero)},
      {"upper needs an argument", "=UPPER()", error(FormulaError::Error)},
      {"lower with context (final sigma)", "=LOWER(\"\u03a3\u0391\u03a3\")", text("\u03c3\u03b1\u03c2")},
      {"lower of a truth value", "=LOWER(TRUE)", text("true")},
      {"trim keeps inner runs", "=TRIM(\"  a  b \")", text("a  b")},
      {"trim removes Unicode white space", "=TRIM(\"\u00a0\u3000a\u2003\")", text("a")},
      {"trim passes errors through", "=TRIM(1/0)", error(FormulaError::DivZero)},
      {"proper", "=PROPER(\"hello WORLD\")", text("Hello World")},
      {"proper restarts after non-letters", "=PROPER(\"o'neil 2nd place\")", text("O'Neil 2Nd Place")},
      {"proper on non-ASCII letters", "=PROPER(\"\u00e9LAN \u00c9T\u00c9\")", text("\u00c9lan \u00c9t\u00e9")},
      {"proper needs an argument", "=PROPER()", error(FormulaError::Error)},
      {"stray bytes count one each", "=LEN(G1)", number(5)},
      {"stray bytes pass through the case mappings", "=PROPER(G1)", text("A\xff" "B\xe2\x82")},
      {"stray bytes slice one each", "=MID(G1,2,3)", text("\xff" "b\xe2")},
  });
}

// Counts are truncated toward zero: LEFT with 2.9 keeps 2 characters. A count that is not a number
// acts as LEFT's default of one but as zero for MID. MID raises a start below 1 to 1 and gives
// empty text from a start past the last character. In the last row #DIV/0! is read as text, and
// characters 2 to 4 of it are DIV.
TEST(TextFunctions, Slicing) {
  expect_cases(kSheet, {
      {"left defaults to one", "=LEFT(\"abc\")", text("a")},
      {"left of zero", "=LEFT(\"abc\",0)", text("")},
      {"left of a negative count", "=LEFT(\"abc\",-1)", text("")},
      {"left beyond the end", "=LEFT(\"abc\",10)", text("abc")},
      {"left with a non-numeric count", "=LEFT(\"abc\",\"x\")", text("a")},
      {"left counts characters", "=LEFT(\"\U0001F600b\",1)", text("\U0001F600")},
      {"left truncates the count", "=LEFT(\"abc\",2.9)", text("ab")},
      {"left needs an argument", "=LEFT()", error(FormulaError::Error)},
      {"right", "=RIGHT(\"abc\",2)", text("bc")},
      {"right counts characters", "=RIGHT(\"a\u00e9\")", text("\u00e9")},
      {"right beyond the start", "=RIGHT(\"abc\",9)", text("abc")},
      {"mid", "=MID(\"abcdef\",2,3)", text("bcd")},
      {"mid raises the start to one", "=MID(\"abc\",0,2)", text("ab")},
      {"mid past the end is empty", "=MID(\"abc\",5,2)", text("")},
      {"mid right after the end is empty", "=MID(\"abc\",4,1)", text("")},
      {"mid clips the count", "=MID(\"abc\",3,5)", text("c")},
      {"mid with a non-numeric count", "=MID(\"abc\",1,\"x\")", text("")},
      {"mid counts characters", "=MID(\"\u00e0\u00e9\u00ee\u00f4\",2,2)", text("\u00e9\u00ee")},
      {"mid needs three arguments", "=MID(\"abc\",2)", error(FormulaError::Error)},
      {"mid reads errors as text", "=MID(1/0,2,3)", text("DIV")},
  });
}

// CONCAT reads a range row by row (C1, D1, C2, D2) and numbers and truth values in their display
// text, while the absent A9 adds nothing. The first error in argument order is returned, here
// B1's, which comes before the unknown function. With skipping on, TEXTJOIN drops absent cells and
// E1 but keeps a literal "", so "" and "a" join to -a. With skipping off, A2:A3 followed by the
// absent A4 gives empty, z, empty, which joins to -z-.
TEST(TextFunctions, JoiningAndReplacing) {
  // SUBSTITUTE scans from the left without overlap, so "aa" in "aaa" gives "ba". An instance
  // outside 1 to the number of matches changes nothing, and a non-numeric instance replaces all.
  // An empty old text returns the input even when the instance is an error. REPLACE starts are
  // 1-based characters: start 3 with length 0 inserts before c, and a start past the end appends.
  // REPT truncates its count and gives empty text for a negative or missing one. A huge count on
  // one character stops at 10000 characters.
  expect_cases(kSheet, {
      {"concat of a range goes row by row", "=CONCAT(C1:D2)", text("abcd")},
      {"values in their display text", "=CONCAT(1,TRUE,A9)", text("1TRUE")},
      {"concat passes the first error", "=CONCATENATE(\"a\",B1,NOSUCH())", error(FormulaError::DivZero)},
      {"concat of nothing", "=CONCAT()", text("")},
      {"literal text cells", "=CONCATENATE(F1,\"-\",2)", text("007-2")},
      {"textjoin skips empties", "=TEXTJOIN(\", \",TRUE,A1:A3)", text("x, z")},
      {"textjoin keeps empties", "=TEXTJOIN(\", \",FALSE,A1:A3)", text("x, , z")},
      {"an input without text is empty", "=TEXTJOIN(\"-\",TRUE,E1,\"a\")", text("a")},
      {"an empty text is never skipped", "=TEXTJOIN(\"-\",TRUE,\"\",\"a\")", text("-a")},
      {"leading and trailing empties", "=TEXTJOIN(\"-\",FALSE,A2:A3,A4)", text("-z-")},
      {"textjoin passes the first error", "=TEXTJOIN(\"-\",TRUE,A1:A3,B1)", error(FormulaError::DivZero)},
      {"the delimiter reads errors as text", "=TEXTJOIN(1/0,TRUE,\"a\",\"b\")", text("a#DIV/0!b")},
      {"textjoin needs three arguments", "=TEXTJOIN(\"x\",TRUE)", error(FormulaError::Error)},
      {"substitute every occurrence", "=SUBSTITUTE(\"aaa\",\"a\",\"b\")", text("bbb")},
      {"substitute one occurrence", "=SUBSTITUTE(\"aaa\",\"a\",\"b\",2)", text("aba")},
      {"instance beyond the occurrences", "=SUBSTITUTE(\"aaa\",\"a\",\"b\",5)", text("aaa")},
      {"instance below one", "=SUBSTITUTE(\"aaa\",\"a\",\"b\",0)", text("aaa")},
      {"non-numeric instance replaces all", "=SUBSTITUTE(\"aaa\",\"a\",\"b\",\"x\")", text("bbb")},
      {"non-overlapping from the left", "=SUBSTITUTE(\"aaa\",\"aa\",\"b\")", text("ba")},
      {"case-sensitive", "=SUBSTITUTE(\"abc\",\"B\",\"x\")", text("abc")},
      {"empty old text", "=SUBSTITUTE(\"abc\",\"\",\"x\",1/0)", text("abc")},
      {"substitute needs three arguments", "=SUBSTITUTE(\"abc\",\"b\")", error(FormulaError::Error)},
      {"replace", "=REPLACE(\"abcdef\",2,3,\"X\")", text("aXef")},
      {"replace inserts", "=REPLACE(\"abc\",1,0,\"X\")", text("Xabc")},
      {"replace before the last character", "=REPLACE(\"abc\",3,0,\"X\")", text("abXc")},
      {"replace past the end appends", "=REPLACE(\"abc\",5,0,\"X\")", text("abcX")},
      {"replace to the end", "=REPLACE(\"abc\",2,10,\"X\")", text("aX")},
      {"replace counts characters", "=REPLACE(\"\u00e0\u00e9\u00ee\",2,1,\"-\")", text("\u00e0-\u00ee")},
      {"replace needs four arguments", "=REPLACE(\"abc\",1,1)", error(FormulaError::Error)},
      {"rept", "=REPT(\"ab\",3)", text("ababab")},
      {"rept truncates", "=REPT(\"ab\",2.9)", text("abab")},
      {"rept of a negative count", "=REPT(\"ab\",-1)", text("")},
      {"rept without a count", "=REPT(\"ab\")", text("")},
      {"rept is capped at ten thousand", "=LEN(REPT(\"x\",1e9))", number(10'000)},
  });
}

// Positions are 1-based characters. A start one past the end (4 for "abc") still finds the empty
// needle there, a larger start is #VALUE!, and a start below 1 searches from the beginning. SEARCH
// lower-cases both sides, É included, so it matches é at position 4 of café.
TEST(TextFunctions, SearchingAndConverting) {
  // VALUE drops dollar signs, commas and spaces and reads trailing percent signs as one division
  // by 100, so 50% and 50%% both give 0.5. Parentheses are not read as a negative, a tab is not
  // dropped, and empty text or an error gives #VALUE!. EXACT compares display texts, and 1
  // displays as "1", not "1.0". CHAR truncates its code: 0, negatives and codes past 32 bits give
  // a single NUL. 55296 is the first surrogate and 1114112 is one past U+10FFFF, and both give
  // #VALUE!. CODE returns the code point of the first character only: 8364 for €x.
  expect_cases(kSheet, {
      {"find", "=FIND(\"b\",\"abcb\")", number(2)},
      {"find from a start", "=FIND(\"b\",\"abcb\",3)", number(4)},
      {"find is case-sensitive", "=FIND(\"B\",\"abc\")", error(FormulaError::Value)},
      {"search ignores case", "=SEARCH(\"B\",\"abc\")", number(2)},
      {"search lower-cases non-ASCII", "=SEARCH(\"\u00c9\",\"caf\u00e9\")", number(4)},
      {"a start beyond the text", "=FIND(\"a\",\"abc\",10)", error(FormulaError::Value)},
      {"a start right after the text", "=FIND(\"\",\"abc\",4)", number(4)},
      {"an empty needle is found at once", "=FIND(\"\",\"abc\")", number(1)},
      {"a start below one is the beginning", "=FIND(\"a\",\"abc\",-3)", number(1)},
      {"positions count characters", "=FIND(\"c\",\"\u00e0\u00e9c\")", number(3)},
      {"find needs two arguments", "=FIND(\"a\")", error(FormulaError::Error)},
      {"value of a numeric text", "=VALUE(\"12.5\")", number(12.5)},
      {"value strips dollars, commas, spaces", "=VALUE(\"$1,234.50\")", number(1234.5)},
      {"value inner spaces", "=VALUE(\"1 000\")", number(1000)},
      {"value percent", "=VALUE(\"50%\")", number(0.5)},
      {"value percent once", "=VALUE(\"50%%\")", number(0.5)},
      {"value of parentheses", "=VALUE(\"(5)\")", error(FormulaError::Value)},
      {"value keeps tabs", "=VALUE(CHAR(9)&\"5\")", error(FormulaError::Value)},
      {"value of a word", "=VALUE(\"abc\")", error(FormulaError::Value)},
      {"value of the empty text", "=VALUE(\"\")", error(FormulaError::Value)},
      {"value of an error", "=VALUE(1/0)", error(FormulaError::Value)},
      {"exact is case-sensitive", "=EXACT(\"a\",\"A\")", CellValue{false}},
      {"exact compares display texts", "=EXACT(1,\"1.0\")", CellValue{false}},
      {"exact of equal texts", "=EXACT(1,\"1\")", CellValue{true}},
      {"char", "=CHAR(65)", text("A")},
      {"char truncates", "=CHAR(65.9)", text("A")},
      {"char beyond ASCII", "=CHAR(8364)", text("\u20ac")},
      {"char of zero", "=CHAR(0)", text(std::string(1, '\0'))},
      {"char of a negative code", "=CHAR(-5)", text(std::string(1, '\0'))},
      {"char of a code past 32 bits", "=CHAR(5000000000)", text(std::string(1, '\0'))},
      {"char of a surrogate", "=CHAR(55296)", error(FormulaError::Value)},
      {"char past the last code point", "=CHAR(1114112)", error(FormulaError::Value)},
      {"code", "=CODE(\"A\")", number(65)},
      {"code of a multi-byte character", "=CODE(\"\u20acx\")", number(8364)},
      {"code of the empty text", "=CODE(\"\")", error(FormulaError::Value)},
  });
}

// The fraction .75 of a day formats as 18:00. Numeric text is converted before formatting and
// other text comes back unchanged; TRUE formats as 1 and an empty cell as 0. An error as the value
// passes through unchanged, but an error as the format is read as text.
TEST(TextFunctions, TextFormatsValues) {
  expect_cases(kSheet, {
      {"a date", "=TEXT(45356.75,\"yyyy-mm-dd hh:mm\")", text("2024-03-05 18:00")},
      {"a numeric pattern", "=TEXT(1234.567,\"#,##0.00\")", text("1,234.57")},
      {"a numeric text converts", "=TEXT(\"12.5\",\"0.0\")", text("12.5")},
      {"other texts are unchanged", "=TEXT(\"abc\",\"0.00\")", text("abc")},
      {"truth values are numbers", "=TEXT(TRUE,\"0\")", text("1")},
      {"an empty cell is zero", "=TEXT(A9,\"0.00\")", text("0.00")},
      {"errors pass through", "=TEXT(1/0,\"0\")", error(FormulaError::DivZero)},
      {"an error format is read as its text", "=TEXT(5,1/0)", text("#4iv/0!")},
      {"text needs two arguments", "=TEXT(5)", error(FormulaError::Error)},
  });
}

// The expected values bound the cap. Results of 30000 characters succeed, while the one long
// substitution fails: 9999 remaining a's plus 23000 b's make 32999. UPPER of 17000 ß gives 34000
// characters, and LOWER of 17000 İ gives the same, since each becomes i plus a combining dot.
// PROPER of 16000 " ŉ" pairs turns each pair into three characters, 48000 in all. An error among
// the arguments is still returned in place of the cap error.
TEST(TextFunctions, BuiltTextsAreCapped) {
  // Each REPT below stays within the cap; joining or mapping them goes beyond it.
  expect_cases(kSheet, {
      {"rept within the cap", "=LEN(REPT(\"ab\",10000))", number(20'000)},
      {"rept beyond the cap", "=REPT(\"abcd\",10000)", error(FormulaError::Value)},
      {"rept counts characters", "=LEN(REPT(\"\u00e9\u00e9\u00e9\",10000))", number(30'000)},
      {"substitute within the cap", "=LEN(SUBSTITUTE(REPT(\"a\",10000),\"a\",\"bcd\"))", number(30'000)},
      {"substitute beyond the cap", "=SUBSTITUTE(REPT(\"a\",10000),\"a\",\"bcde\")", error(FormulaError::Value)},
      {"one long substitution",
       "=SUBSTITUTE(REPT(\"a\",10000),\"a\",REPT(\"b\",10000)&REPT(\"b\",10000)&REPT(\"b\",3000),1)",
       error(FormulaError::Value)},
      {"replace beyond the cap", "=REPLACE(REPT(\"abc\",10000),1,0,REPT(\"b\",5000))", error(FormulaError::Value)},
      {"concat beyond the cap", "=CONCAT(REPT(\"ab\",10000),REPT(\"cd\",10000))", error(FormulaError::Value)},
      {"an error still wins", "=CONCATENATE(REPT(\"ab\",10000),REPT(\"cd\",10000),B1)", error(FormulaError::DivZero)},
      {"textjoin beyond the cap", "=TEXTJOIN(\"-\",TRUE,REPT(\"ab\",10000),REPT(\"cd\",10000))", error(FormulaError::Value)},
      {"upper within the cap", "=LEN(UPPER(REPT(\"\u00df\",10000)))", number(20'000)},
      {"upper lengthens beyond the cap", "=UPPER(REPT(\"\u00df\",10000)&REPT(\"\u00df\",7000))", error(FormulaError::Value)},
      {"lower lengthens beyond the cap", "=LOWER(REPT(\"\u0130\",10000)&REPT(\"\u0130\",7000))", error(FormulaError::Value)},
      {"proper lengthens beyond the cap", "=PROPER(REPT(\" \u0149\",10000)&REPT(\" \u0149\",6000))", error(FormulaError::Value)},
      {"text beyond the cap", "=TEXT(45356,REPT(\"mmmm\",8000))", error(FormulaError::Value)},
  });
}

// A1:XFD1048576 spans every column and row, yet CONCAT and skipping TEXTJOIN give only the three
// populated values. With skipping off, every absent cell needs a delimiter, billions of them, so
// the cap gives #VALUE!; an empty delimiter adds nothing and stays within it.
TEST(TextFunctions, HugeSparseRangesCostWhatIsPopulated) {
  const SheetCells sparse{{"A1", "x"}, {"C5", "y"}, {"XFD1048576", "z"}};
  // A1:C2 is read A1, B1, C1, A2, B2, C2: x followed by five empties gives five commas. B1:C5
  // covers ten cells with y in the last, which gives nine commas before it.
  expect_cases(sparse, {
      {"concat", "=CONCAT(A1:XFD1048576)", text("xyz")},
      {"skipping empties", "=TEXTJOIN(\",\",TRUE,A1:XFD1048576)", text("x,y,z")},
      {"an empty delimiter", "=TEXTJOIN(\"\",FALSE,A1:XFD1048576)", text("xyz")},
      {"billions of delimiters", "=TEXTJOIN(\",\",FALSE,A1:XFD1048576)", error(FormulaError::Value)},
      {"absent cells after the last value", "=TEXTJOIN(\",\",FALSE,A1:C2)", text("x,,,,,")},
      {"absent cells before the first value", "=TEXTJOIN(\",\",FALSE,B1:C5)", text(",,,,,,,,,y")},
  });
  // The error sits in the very last cell, after a run of delimiters already past the cap, and it
  // is still the result.
  const SheetCells with_error{{"A1", "x"}, {"XFD1048576", "=1/0"}};
  expect_cases(with_error, {
      {"an error after an overlong run", "=TEXTJOIN(\",\",FALSE,A1:XFD1048576)", error(FormulaError::DivZero)},
  });
}

}  // namespace
}  // namespace sheets::formula
