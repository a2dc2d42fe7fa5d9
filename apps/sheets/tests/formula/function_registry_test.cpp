#include "formula/function_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "eval_fixture.h"
#include "formula/parser.h"

namespace sheets::formula {
namespace {

using model::CellValue;
using model::FormulaError;
using testing::EvalSheet;
using testing::formula_value;

TEST(FunctionDispatch, ChecksArgumentCountsFromTheSpecs) {
  struct Case {
    const char* formula;
    CellValue expected;
  };
  const Case cases[] = {
      {"=NOSUCH()", FormulaError::Name},
      {"=nosuch(1)", FormulaError::Name},
      {"=IF(TRUE)", FormulaError::Error},                // too few
      {"=NOT(TRUE, FALSE)", FormulaError::Error},        // too many, counted strictly
      {"=MOD(7, 2, 1)", FormulaError::Error},
      {"=MOD(7, 2)", 1.0},
      {"=IF(TRUE, 1, 2, 1/0)", 1.0},                     // surplus ignored and never evaluated
      {"=TRUE(1/0, NOSUCH())", true},                    // arguments are handed over unevaluated
      {"=IF(FALSE, NOSUCH(), 3)", 3.0},
      {"=IFERROR(#REF!, 0)", 0.0},
      {"=IFERROR(#REF!:B4, 5)", 5.0},
      {"=(1/0)+SUM(NOSUCH())", FormulaError::DivZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(formula_value(c.formula), c.expected);
  }
}

TEST(FunctionDispatch, ArgumentsDeclaredAsNumbersAreConvertedBeforeTheBody) {
  struct Case {
    const char* formula;
    CellValue expected;
  };
  const Case cases[] = {
      {"=ABS(\"-2\")", 2.0},
      {"=ABS(\"x\")", FormulaError::Value},
      {"=POWER(\"2\", TRUE)", 2.0},
      {"=MOD(\"x\", 1/0)", FormulaError::DivZero},  // every number is read: the first error answers,
      {"=MOD(1/0, #REF!)", FormulaError::DivZero},    // then the first that does not convert
      {"=MOD(\"x\", \"y\")", FormulaError::Value},
      {"=ROUND(\"x\", 1/0)", FormulaError::Value},   // the digits are no Number: never reached
      {"=LOG()", -std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(formula_value(c.formula), c.expected);
  }
}

TEST(FunctionDispatch, EachArgumentKindIsPreparedBeforeTheBody) {
  struct Case {
    const char* formula;
    CellValue expected;
  };
  const Case cases[] = {
      // Value: its error answers before anything the body would check or read next.
      {"=VLOOKUP(1/0, 5, 1)", FormulaError::DivZero},  // not the #REF! of a table that is no range
      {"=IF(#REF!, 1, 2)", FormulaError::Ref},
      {"=UPPER(1/0)", FormulaError::DivZero},
      {"=TEXT(1/0, NOSUCH())", FormulaError::DivZero},
      // Number before MaybeNumber: the first error among the numbers, then #VALUE!, and only then the rest.
      {"=WEEKDAY(\"x\", 1/0)", FormulaError::Value},
      {"=WEEKDAY(1/0, \"x\")", FormulaError::DivZero},
      {"=WEEKDAY(1, \"x\")", 1.0},
      // MaybeNumber: a value that does not convert, an error included, is as if missing.
      {"=ROUND(1.5, 1/0)", 2.0},
      {"=LEFT(\"abc\", 1/0)", std::string("a")},
      {"=MID(\"abc\", \"x\", 2)", std::string("ab")},
      {"=DATE(1/0, 1, 1)", FormulaError::Value},
      {"=CHOOSE(1/0, 1)", FormulaError::Value},
      // Text: an error is read as its text, a missing one as the empty text.
      {"=EXACT(1/0, \"#DIV/0!\")", true},
      {"=REPT()", std::string()},
      {"=FIND(\"R\", #REF!)", 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(formula_value(c.formula), c.expected);
  }
}

TEST(FunctionTable, EveryRowIsCompleteAndEveryNameUnique) {
  std::set<std::string_view> names;
  std::map<std::string_view, ResultFormat> formats;
  std::size_t rows = 0;
  for (auto family : {aggregate_functions, logical_functions, math_functions, text_functions, lookup_functions,
                      datetime_functions}) {
    for (const FunctionSpec& spec : family()) {
      SCOPED_TRACE(std::string(spec.name));
      ++rows;
      EXPECT_TRUE(names.insert(spec.name).second) << "named twice";
      EXPECT_EQ(find_function(spec.name), &spec);
      EXPECT_TRUE(std::none_of(spec.name.begin(), spec.name.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
      EXPECT_LE(spec.min_args, spec.max_args);
      EXPECT_NE(spec.body, nullptr);
      EXPECT_FALSE(is_evaluated_first(spec.rest));
      if (spec.result != ResultFormat::None) {
        formats[spec.name] = spec.result;
      }
    }
  }
  EXPECT_EQ(rows, 80u);
  const auto folds = ResultFormat::FoldsArguments;
  const std::map<std::string_view, ResultFormat> expected{
      {"ABS", folds},       {"AVERAGE", folds},         {"CEILING", folds},         {"FLOOR", folds},
      {"INT", folds},       {"MAX", folds},             {"MEDIAN", folds},          {"MIN", folds},
      {"PRODUCT", folds},   {"ROUND", folds},           {"ROUNDDOWN", folds},       {"ROUNDUP", folds},
      {"SUM", folds},       {"DATE", ResultFormat::IsoDate}, {"NOW", ResultFormat::IsoDate},
      {"TODAY", ResultFormat::IsoDate}, {"TIME", ResultFormat::Time24}};
  EXPECT_EQ(formats, expected);
}

TEST(FunctionDispatch, FamiliesAreFoundByUpperCaseNameOnly) {
  EXPECT_NE(find_function("SUM"), nullptr);
  EXPECT_EQ(find_function("sum"), nullptr);
  EXPECT_EQ(find_function("NOSUCH"), nullptr);
  EXPECT_EQ(formula_value("=sum(1,2)"), CellValue{3.0});  // the parser upper-cases the call
}

TEST(FunctionDispatch, RangesAndLazyBranchesInSheets) {
  EvalSheet sheet({{"A1", "=SUM(A1:A3)"},
                   {"A2", "1"},
                   {"B1", "=IF(TRUE, 1, C1)"},  // C1 refers back to B1, but that branch is never taken
                   {"C1", "=B1*2"},
                   {"D1", "=IFERROR(D2, 7)"},
                   {"D2", "=D1"},
                   {"E1", "=SUM(A2:A9)+SUM(B1:C1)"}});
  EXPECT_EQ(sheet.value("A1"), CellValue{FormulaError::Cycle});
  EXPECT_EQ(sheet.value("B1"), CellValue{1.0});
  EXPECT_EQ(sheet.value("C1"), CellValue{2.0});
  EXPECT_EQ(sheet.value("E1"), CellValue{4.0});
  // IFERROR absorbs the #CYCLE! of whichever member of the loop is computed first.
  const CellValue d1 = sheet.value("D1");
  const CellValue d2 = sheet.value("D2");
  EXPECT_TRUE((d1 == CellValue{7.0} && d2 == CellValue{7.0}) ||
              (d1 == CellValue{7.0} && d2 == CellValue{FormulaError::Cycle}))
      << testing::display(d1) << " " << testing::display(d2);
}

TEST(FunctionDispatch, DeepCallNestingAndLongLoopsThroughCallsEndInErrors) {
  std::string nested = "1";
  for (std::size_t i = 1; i < kMaxFormulaNesting; ++i) {
    nested = "SUM(" + nested + ")";
  }
  EXPECT_EQ(formula_value("=" + nested), CellValue{1.0});
  EXPECT_EQ(formula_value("=SUM(" + nested + ")"), CellValue{FormulaError::Error});

  testing::SheetCells loop;
  for (int i = 1; i <= 3'000; ++i) {
    loop.emplace_back("A" + std::to_string(i), "=SUM(A" + std::to_string(i == 1 ? 3'000 : i - 1) + ")");
  }
  EvalSheet sheet(loop);
  EXPECT_EQ(sheet.value("A1"), CellValue{FormulaError::Error});
  EXPECT_EQ(sheet.value("A3000"), CellValue{FormulaError::Error});
}

}  // namespace
}  // namespace sheets::formula
