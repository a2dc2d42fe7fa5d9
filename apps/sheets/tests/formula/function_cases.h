// Table-driven checks of formulas against a small sheet: each row names what it shows, the formula and
// the expected value. Not-a-number equals not-a-number here, so results such as SQRT(-1) can be listed.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "eval_fixture.h"

namespace sheets::formula::testing {

struct FormulaCase {
  const char* what;
  const char* formula;
  model::CellValue expected;
};

inline bool same_value(const model::CellValue& a, const model::CellValue& b) {
  const auto* x = std::get_if<double>(&a);
  const auto* y = std::get_if<double>(&b);
  if (x != nullptr && y != nullptr && std::isnan(*x) && std::isnan(*y)) {
    return true;
  }
  return a == b;
}

inline void expect_formulas(const SheetCells& cells, std::initializer_list<FormulaCase> cases) {
  for (const FormulaCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.formula);
    const model::CellValue actual = formula_value(c.formula, cells);
    EXPECT_TRUE(same_value(actual, c.expected)) << "got " << ::testing::PrintToString(actual) << ", expected "
                                                << ::testing::PrintToString(c.expected);
  }
}

inline model::CellValue num(double x) { return model::CellValue{x}; }
inline model::CellValue txt(const char* s) { return model::CellValue{std::string(s)}; }
inline model::CellValue err(model::FormulaError e) { return model::CellValue{e}; }

}  // namespace sheets::formula::testing
