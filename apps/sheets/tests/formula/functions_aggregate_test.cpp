/*
 * Checks the aggregate, counting and criteria functions by evaluating formulas against small
 * sheets given as cell-and-input pairs, using the helpers expect_formulas, formula_value and
 * EvalSheet. Most tests list cases as a name, a formula and its expected value. The loop-built
 * tests compute their expectations one cell at a time, with matches_criterion or plain addition in
 * row order. Any shortcut the evaluator takes, such as counting through sorted numbers or reusing
 * shorter running sums, must give exactly the same answers. Several cases span the whole grid to
 * pin down how cells without input are counted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "formula/criteria.h"
#include "function_cases.h"

namespace sheets::formula::testing {
namespace {

using model::CellValue;
using model::FormulaError;

TEST(AggregateFunctions, PlainAggregates) {
  // A3 holds a truth value and A4 text. B2 divides by zero, so B1:B3 meets an error after one
  // number. Column C is all negative, so MAX must not start from 0.
  const SheetCells cells{{"A1", "1"}, {"A2", "2"}, {"A3", "TRUE"}, {"A4", "x"}, {"B1", "1"},
                         {"B2", "=1/0"}, {"B3", "=NA"}, {"C1", "-5"}, {"C2", "-3"}};
  // Worked expectations: SUM(A1:A4) is 1 + 2 + 1 = 4, because a range takes TRUE as 1 and skips x.
  // AVERAGE(A1:A4) is that 4 over three counted cells. MEDIAN(1E308, 1.7E308) is built from
  // halves, because adding the two values first would overflow a double. Empty MIN and MAX give 0,
  // but MAX over only not-a-number gives minus infinity. Z9 has no input, so AVERAGE(A1, Z9)
  // averages the 1 alone.
  expect_formulas(cells, {
      {"empty sum", "SUM()", num(0)},
      {"empty product", "PRODUCT()", num(1)},
      {"empty average", "AVERAGE()", err(FormulaError::DivZero)},
      {"empty median", "MEDIAN()", err(FormulaError::Num)},
      {"empty min", "MIN()", num(0)},
      {"empty max", "MAX()", num(0)},
      {"range skips text, takes TRUE", "SUM(A1:A4)", num(4)},
      {"direct truth value counts", "SUM(TRUE, 2)", num(3)},
      {"direct numeric text is skipped", "SUM(\"5\")", num(0)},
      {"first error stops", "SUM(B1:B3)", err(FormulaError::DivZero)},
      {"error after numbers", "AVERAGE(A1, B2)", err(FormulaError::DivZero)},
      {"product", "PRODUCT(A1:A3, 4)", num(8)},
      {"average", "AVERAGE(A1:A4)", num(4.0 / 3.0)},
      {"odd median", "MEDIAN(1, 3, 2)", num(2)},
      {"even median", "MEDIAN(1, 2, 3, 4)", num(2.5)},
      {"median of truth value", "MEDIAN(TRUE, 3)", num(2)},
      {"median without overflow", "MEDIAN(1E308, 1.7E308)", num(1e308 * 0.5 + 1.7e308 * 0.5)},
      {"all-negative max", "MAX(C1:C2)", num(-3)},
      {"min", "MIN(C1:C2, 7)", num(-5)},
      {"max passes over not-a-number", "MAX(SQRT(-1), 2)", num(2)},
      {"only not-a-number", "MAX(SQRT(-1))", num(-std::numeric_limits<double>::infinity())},
      {"empty cells count nothing", "AVERAGE(A1, Z9)", num(1)},
  });
}

// Under IEEE rules, -0.0 + +0.0 is +0.0, so this passes only if the summation never adds a
// positive zero to the negative zero that =-0 produces.
TEST(AggregateFunctions, SumOfNegativeZeroKeepsItsSign) {
  const CellValue sum = formula_value("SUM(A1)", {{"A1", "=-0"}});
  // Checked first so that std::get below cannot throw std::bad_variant_access.
  ASSERT_TRUE(std::holds_alternative<double>(sum));
  EXPECT_TRUE(std::signbit(std::get<double>(sum)));
}

TEST(AggregateFunctions, Counts) {
  // A4 has no input, A6 holds only spaces and A8 yields empty text; those three are what
  // COUNTBLANK(A1:A8) expects to find, and COUNTA counts the other five.
  const SheetCells cells{{"A1", "1"}, {"A2", "2x"}, {"A3", "TRUE"}, {"A5", "=1/0"},   {"A6", "   "},
                         {"A7", "=Z99"}, {"A8", "=\"\""}, {"B1", "5"}};
  // The grid is 16384 columns by 1048576 rows. Only A1, A2, A3, A5, A7 and B1 are non-blank, so
  // COUNTA over the grid is 6 and COUNTBLANK is the cell total minus 6.
  expect_formulas(cells, {
      {"count takes only numbers", "COUNT(A1:A8)", num(1)},
      {"counta takes all but empty", "COUNTA(A1:A8)", num(5)},
      {"countblank: absent, blank input, empty result", "COUNTBLANK(A1:A8)", num(3)},
      {"count of direct values", "COUNT(1, \"2\", TRUE)", num(1)},
      {"countblank of an absent cell", "COUNTBLANK(C1)", num(1)},
      {"count ignores errors", "COUNT(B1, A5)", num(1)},
      {"countblank over the whole grid", "COUNTBLANK(A1:XFD1048576)", num(16384.0 * 1048576.0 - 6)},
      {"counta over the whole grid", "COUNTA(A1:XFD1048576)", num(6)},
  });
}

TEST(Criteria, MatchesByOperatorNumberAndText) {
  // One matches_criterion call: the cell's value, the criterion as a formula would pass it, and
  // whether it should match.
  struct Case {
    const char* what;
    CellValue value;
    CellValue criterion;
    bool expected;
  };
  // The cases fix these rules. A leading operator takes a trimmed operand. Numeric operands
  // compare numerically, with empty counting as 0 and numeric text converting. Text equality is
  // case-sensitive. Text ordering, wildcards and comma-joined conditions never match. A non-text
  // criterion such as 0, TRUE or an error is compared with the value directly.
  const Case cases[] = {
      {">= numeric", CellValue{3.0}, CellValue{std::string(">=2")}, true},
      {"< counts empty as 0", CellValue{}, CellValue{std::string("<2")}, true},
      {"numeric text converts", CellValue{std::string("7")}, CellValue{std::string(">6")}, true},
      {"non-number fails a numeric criterion", CellValue{std::string("x")}, CellValue{std::string("<>1")}, false},
      {"operand trimmed", CellValue{5.0}, CellValue{std::string("  <=  5 ")}, true},
      {"<> with not-a-number", CellValue{std::nan("")}, CellValue{std::string("<>1")}, true},
      {"= text is case-sensitive", CellValue{std::string("Apple")}, CellValue{std::string("=apple")}, false},
      {"<> text", CellValue{std::string("Apple")}, CellValue{std::string("<>apple")}, true},
      {"bare = matches empty", CellValue{}, CellValue{std::string("=")}, true},
      {"bare = matches empty text", CellValue{std::string()}, CellValue{std::string("=")}, true},
      {"bare <> rejects empty", CellValue{}, CellValue{std::string("<>")}, false},
      {"ordering with text operand", CellValue{std::string("b")}, CellValue{std::string(">a")}, false},
      {"no combined operators", CellValue{3.0}, CellValue{std::string(">=1,<=5")}, false},
      {"no wildcards", CellValue{std::string("apple")}, CellValue{std::string("app*")}, false},
      {"plain text exact", CellValue{std::string("apple")}, CellValue{std::string("apple")}, true},
      {"plain text case", CellValue{std::string("Apple")}, CellValue{std::string("apple")}, false},
      {"0 matches empty", CellValue{}, CellValue{0.0}, true},
      {"text 0 matches empty", CellValue{}, CellValue{std::string("0")}, true},
      {"TRUE matches 1", CellValue{1.0}, CellValue{true}, true},
      {"error criterion matches the error", CellValue{FormulaError::DivZero}, CellValue{FormulaError::DivZero}, true},
      {"= infinity by its text", CellValue{std::numeric_limits<double>::infinity()}, CellValue{std::string("=∞")}, true},
  };
  for (const Case& c : cases) {
    // Labels any failing expectation with its case name, since all cases share one test.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(matches_criterion(c.value, c.criterion), c.expected);
  }
}

TEST(AggregateFunctions, ConditionalFunctions) {
  // Rows A4 and B4 are left without input so that criteria meet empty cells. C3 is text inside the
  // sum column, and D1 is an error.
  const SheetCells cells{
      {"A1", "1"},     {"A2", "2"},     {"A3", "3"},                      // A4 absent
      {"B1", "apple"}, {"B2", "Apple"}, {"B3", "apple"},                  // B4 absent
      {"C1", "10"},    {"C2", "20"},    {"C3", "x"},    {"C4", "40"},
      {"D1", "=1/0"},  {"D2", "1"},
  };
  // Ranges pair by position in row order, not by shape. In SUMIF(A1:B2, "<>apple", C1:C4) the
  // positions run A1=1, B1=apple, A2=2, B2=Apple. Positions 1, 3 and 4 match, which selects C1=10,
  // C3=x (skipped) and C4=40, giving 50. In AVERAGEIFS over whole columns, every row of A matches
  // >=0, and C3 alone is dropped as non-numeric, so the divisor is 1048576 - 1.
  expect_formulas(cells, {
      {"countif >=", "COUNTIF(A1:A4, \">=2\")", num(2)},
      {"countif < counts the empty cell", "COUNTIF(A1:A4, \"<2\")", num(2)},
      {"countif case-sensitive", "COUNTIF(B1:B4, \"apple\")", num(2)},
      {"countif <> includes empty", "COUNTIF(B1:B4, \"<>apple\")", num(2)},
      {"countif bare =", "COUNTIF(B1:B4, \"=\")", num(1)},
      {"countif error criterion is matched", "COUNTIF(D1:D2, 1/0)", num(1)},
      {"countif over the whole grid", "COUNTIF(A1:XFD1048576, \"<1\")", num(16384.0 * 1048576.0 - 12)},
      {"countif too few", "COUNTIF(A1:A4)", err(FormulaError::Error)},
      {"sumif with sum range", "SUMIF(B1:B4, \"apple\", C1:C4)", num(10)},
      {"sumif over the range itself", "SUMIF(A1:A4, \">1\")", num(5)},
      {"sumif pairs only the shorter", "SUMIF(A1:A3, \">0\", C1:C2)", num(30)},
      {"sumif pairs by position, not shape", "SUMIF(A1:B2, \"<>apple\", C1:C4)", num(10 + 40)},
      {"sumif empty sum cells add 0", "SUMIF(A1:A4, \">=0\", E1:E4)", num(0)},
      {"sumif too few", "SUMIF(A1:A3)", err(FormulaError::Error)},
      {"averageif counts empty sum cells", "AVERAGEIF(A1:A4, \">=0\", E1:E4)", num(0)},
      {"averageif skips non-numbers", "AVERAGEIF(A1:A4, \">0\", C1:C4)", num(15)},
      {"averageif nothing", "AVERAGEIF(A1:A4, \">9\")", err(FormulaError::DivZero)},
      {"countifs both", "COUNTIFS(A1:A4, \">1\", B1:B4, \"apple\")", num(1)},
      {"countifs unpaired ignored", "COUNTIFS(A1:A4, \">1\", B1:B4)", num(2)},
      {"countifs no arguments", "COUNTIFS()", num(0)},
      {"countifs error criterion", "COUNTIFS(A1:A4, 1/0)", err(FormulaError::DivZero)},
      {"countifs shorter list wins", "COUNTIFS(A1:A4, \"<9\", C1:C2, \"<9999\")", num(2)},
      {"countifs empty matches on both", "COUNTIFS(A1:A4, \"<1\", E1:E9, \"=\")", num(1)},
      {"sumifs", "SUMIFS(C1:C4, B1:B4, \"apple\", A1:A4, \">1\")", num(0)},
      {"sumifs matches", "SUMIFS(C1:C4, B1:B4, \"apple\")", num(10)},
      {"sumifs only sum range", "SUMIFS(A1:A3)", num(0)},
      {"sumifs no argument", "SUMIFS()", err(FormulaError::Error)},
      {"sumifs error criterion", "SUMIFS(C1:C4, A1:A4, D1)", err(FormulaError::DivZero)},
      {"averageifs", "AVERAGEIFS(C1:C4, A1:A4, \">1\")", num(20)},
      {"averageifs no match", "AVERAGEIFS(C1:C4, A1:A4, \">9\")", err(FormulaError::DivZero)},
      {"averageifs only sum range", "AVERAGEIFS(A1:A3)", err(FormulaError::DivZero)},
      {"countifs over whole columns", "COUNTIFS(A1:A1048576, \"<1\", B1:B1048576, \"=\")", num(1048573)},
      {"sumifs over whole columns", "SUMIFS(C1:C1048576, A1:A1048576, \">=0\")", num(70)},
      {"averageifs counts blank sum cells", "AVERAGEIFS(C1:C1048576, A1:A1048576, \">=0\")", num(70.0 / 1048575)},
  });
}

// COUNTIF with a numeric comparison counts through the range's sorted numbers; every such count must
// equal matching each position (cells without input as Empty) one by one.
TEST(AggregateFunctions, NumericCountsEqualCellByCellMatching) {
  // An empty string means the row gets no input. Rows 16 and 17 are past the data but inside
  // A1:A17, so blanks at the end are also compared.
  const char* column[] = {"1", "-0", "=SQRT(-1)", "", "2.5", " 3 ", "x", "TRUE", "=1/0", "=-POWER(10, 400)",
                          "=POWER(10, 400)", "=\"\"", "=\"7\"", "0", "2.5"};
  SheetCells cells;
  for (int r = 0; r < 15; ++r) {
    if (*column[r] != '\0') {
      cells.emplace_back("A" + std::to_string(r + 1), column[r]);
    }
  }
  const char* criteria[] = {"<1", "<=0", ">-1", ">=2.5", "=0", "<>0", "<>nan", "=nan", "> -inf", "<inf",
                            "=2.5", "<>2.5", ">=-0", "<0"};
  // C1..C14 each count A1:A17 with one criterion, so every criterion goes through the evaluator's
  // COUNTIF path.
  for (int i = 0; i < 14; ++i) {
    cells.emplace_back("C" + std::to_string(i + 1), std::string("=COUNTIF(A1:A17, \"") + criteria[i] + "\")");
  }
  const EvalSheet sheet(cells);
  for (int i = 0; i < 14; ++i) {
    SCOPED_TRACE(criteria[i]);
    const CellValue criterion{std::string(criteria[i])};
    double expected = 0;
    // The expected count walks A1..A17 one at a time on the evaluated values, blanks included.
    for (int r = 1; r <= 17; ++r) {
      expected += matches_criterion(sheet.value("A" + std::to_string(r)), criterion) ? 1 : 0;
    }
    EXPECT_EQ(sheet.value("C" + std::to_string(i + 1)), CellValue{expected});
  }
}

// A count over a range that holds the counting cell itself sees #CYCLE! there, and a later count over
// the same range sees the finished value.
TEST(AggregateFunctions, CountOverItsOwnCell) {
  // A3 counts a range that contains itself, so it sees #CYCLE! at A3 and an empty A4 (not above
  // 0), which gives 2. B1 is read later and sees A3 = 2, which gives 3.
  const EvalSheet sheet({{"A1", "1"}, {"A2", "2"}, {"A3", "=COUNTIF(A1:A4, \">0\")"}, {"B1", "=COUNTIF(A1:A4, \">0\")"}});
  EXPECT_EQ(sheet.value("A3"), CellValue{2.0});
  EXPECT_EQ(sheet.value("B1"), CellValue{3.0});
}

// A column of running sums, each over the cells from the top to its own row, as the prefix reuse sees
// it: values equal to adding each range on its own, errors at the first error's row and after.
TEST(AggregateFunctions, RunningSumsEqualPlainSums) {
  SheetCells cells;
  // A9 reads B3, the running sum of the first three rows. The pair 1e16 and -1e16 makes the result
  // depend on the order of addition, because small addends are absorbed while the total is near
  // 1e16.
  const char* inputs[] = {"0.1", "0.2", "x", "TRUE", "", "0.3", "1e16", "1", "=B3", "-1e16", "=1/0", "5"};
  const int rows = static_cast<int>(std::size(inputs));
  for (int r = 1; r <= rows; ++r) {
    if (*inputs[r - 1] != '\0') {
      cells.emplace_back("A" + std::to_string(r), inputs[r - 1]);
    }
    // B row r sums A$1:A r, so each range extends the one above it by one row.
    cells.emplace_back("B" + std::to_string(r), "=SUM(A$1:A" + std::to_string(r) + ")");
  }
  const EvalSheet sheet(cells);
  // Starting from negative zero keeps the running value's sign consistent with SUM over a negative
  // zero.
  double plain = -0.0;
  for (int r = 1; r <= rows; ++r) {
    SCOPED_TRACE(r);
    const std::string b = "B" + std::to_string(r);
    // A11 is =1/0, so B11 and every later sum expect #DIV/0!.
    if (r >= 11) {
      EXPECT_EQ(sheet.value(b), CellValue{FormulaError::DivZero});
      continue;
    }
    // Values are read back from the sheet, so TRUE arrives as a bool and =B3 as B3's number. Text
    // and blank rows add nothing.
    const CellValue a = sheet.value("A" + std::to_string(r));
    if (const auto* x = std::get_if<double>(&a)) {
      plain += *x;
    } else if (const auto* t = std::get_if<bool>(&a)) {
      plain += *t ? 1.0 : 0.0;
    }
    // Compared exactly, not approximately: with the 1e16 terms, adding in any other order than top
    // to bottom would change the rounded total.
    EXPECT_EQ(sheet.value(b), CellValue{plain});
  }
}

// A running sum whose range reaches its own row reports #CYCLE! without spoiling the shorter sums
// read after it.
TEST(AggregateFunctions, RunningSumThroughACycle) {
  // A3 sums a range that includes itself. B2's range contains A3 and so carries its #CYCLE!. B3
  // turns A3's error into 0 and adds SUM(A1:A1) = 1.
  const EvalSheet sheet({{"A1", "1"}, {"A2", "2"}, {"A3", "=SUM(A1:A4)"}, {"A4", "4"},
                         {"B1", "=SUM(A1:A2)"}, {"B2", "=SUM(A1:A4)"}, {"B3", "=IFERROR(A3, 0) + SUM(A1:A1)"}});
  EXPECT_EQ(sheet.value("A3"), CellValue{FormulaError::Cycle});
  EXPECT_EQ(sheet.value("B1"), CellValue{3.0});
  EXPECT_EQ(sheet.value("B2"), CellValue{FormulaError::Cycle});
  EXPECT_EQ(sheet.value("B3"), CellValue{1.0});
}

}  // namespace
}  // namespace sheets::formula::testing
