/*
 * Checks the numeric functions: the single-argument ones, FLOOR and CEILING with a step, the ROUND
 * family, MOD and POWER. The cases fix how text, errors, surplus or missing arguments, infinities,
 * not-a-number and overflow in an intermediate step are handled. kInf and kNaN supply the expected
 * results for overflow and invalid input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "function_cases.h"

namespace sheets::formula::testing {
namespace {

using model::FormulaError;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

TEST(MathFunctions, UnaryFunctions) {
  const SheetCells cells{{"A1", "-2.5"}, {"A2", "abc"}};
  // INT(-2.5) goes down to -3. SQRT(-1) and SIGN of not-a-number give not-a-number instead of an
  // error, and LN(0) gives minus infinity. LOG falls back to base 10 when the base is text or an
  // error. LOG with no argument gives minus infinity, the logarithm of 0.
  expect_formulas(cells, {
      {"abs", "ABS(A1)", num(2.5)},
      {"abs of numeric text", "ABS(\"-3\")", num(3)},
      {"abs of text", "ABS(A2)", err(FormulaError::Value)},
      {"abs of error", "ABS(1/0)", err(FormulaError::DivZero)},
      {"abs too few", "ABS()", err(FormulaError::Error)},
      {"surplus ignored", "ABS(-1, 1/0)", num(1)},
      {"sqrt of negative", "SQRT(-1)", num(kNaN)},
      {"int rounds down", "INT(A1)", num(-3)},
      {"floor", "FLOOR(2.7)", num(2)},
      {"ceiling", "CEILING(2.1)", num(3)},
      {"sign of zero", "SIGN(0)", num(0)},
      {"sign of negative zero", "SIGN(-0)", num(0)},
      {"sign negative", "SIGN(-0.5)", num(-1)},
      {"sign positive", "SIGN(7)", num(1)},
      {"sign of not-a-number", "SIGN(SQRT(-1))", num(kNaN)},
      {"exp", "EXP(0)", num(1)},
      {"ln of zero", "LN(0)", num(-kInf)},
      {"log10", "LOG10(1000)", num(3)},
      {"log base 10", "LOG(100)", num(2)},
      {"log base 2", "LOG(8, 2)", num(3)},
      {"log ignores a text base", "LOG(100, \"x\")", num(2)},
      {"log ignores an error base", "LOG(100, 1/0)", num(2)},
      {"log of nothing", "LOG()", num(-kInf)},
      {"log of error", "LOG(1/0)", err(FormulaError::DivZero)},
      {"pi ignores arguments", "PI(1/0)", num(std::numbers::pi)},
  });
}

TEST(MathFunctions, FloorAndCeilingToAMultiple) {
  // Multiples are taken toward minus infinity for FLOOR and toward plus infinity for CEILING, so
  // -7 by 2 gives -8 and -6. A negative step counts by its size. A zero, text, error or infinite
  // step falls back to the whole-number FLOOR or CEILING. 1E308 / 1E-300 overflows, so the number
  // is returned unchanged.
  expect_formulas({{"A1", "abc"}}, {
      {"ceiling up to 5", "CEILING(2.1, 5)", num(5)},
      {"floor to 2", "FLOOR(7, 2)", num(6)},
      {"floor negative", "FLOOR(-7, 2)", num(-8)},
      {"ceiling negative", "CEILING(-7, 2)", num(-6)},
      {"negative step uses its size", "FLOOR(7, -2)", num(6)},
      {"fractional step", "CEILING(1.2, 0.5)", num(1.5)},
      {"zero step", "FLOOR(2.5, 0)", num(2)},
      {"text step", "CEILING(2.1, A1)", num(3)},
      {"error step", "FLOOR(2.5, 1/0)", num(2)},
      {"infinite step", "FLOOR(2.5, POWER(10, 400))", num(2)},
      {"quotient overflow keeps the number", "FLOOR(1E308, 1E-300)", num(1e308)},
      {"first argument error", "FLOOR(1/0, 2)", err(FormulaError::DivZero)},
  });
}

TEST(MathFunctions, Rounding) {
  // Halves round away from zero. 1.005 is stored slightly below 1.005, so two places give 1. The
  // digit count is truncated, so 1.9 means one place, and 2.25 becomes 2.3. When 10 to the digits
  // overflows, as in ROUND(5, 400), or scaling the number overflows, as with 1E300 at 10 places,
  // the number is returned as it is.
  expect_formulas({}, {
      {"half away", "ROUND(2.5)", num(3)},
      {"negative half away", "ROUND(-2.5)", num(-3)},
      {"two places", "ROUND(1234.5678, 2)", num(1234.57)},
      {"negative places", "ROUND(1234, -2)", num(1200)},
      {"binary below half", "ROUND(1.005, 2)", num(1)},
      {"tens", "ROUND(123.456, -1)", num(120)},
      {"roundup negative", "ROUNDUP(-1.21, 1)", num(-1.3)},
      {"rounddown", "ROUNDDOWN(2.99, 1)", num(2.9)},
      {"trunc", "TRUNC(-1.99)", num(-1)},
      {"digits truncated", "ROUND(2.25, 1.9)", num(2.3)},
      {"text digits ignored", "ROUND(2.5, \"x\")", num(3)},
      {"scaling overflow keeps the number", "ROUND(5, 400)", num(5)},
      {"large number unchanged", "ROUND(1E300, 10)", num(1e300)},
      {"roundup overflow", "ROUNDUP(1E300, 10)", num(1e300)},
      {"rounddown overflow", "ROUNDDOWN(-1.5E300, 20)", num(-1.5e300)},
      {"trunc overflow", "TRUNC(1.25E300, 300)", num(1.25e300)},
      {"infinity stays", "ROUND(POWER(10, 400))", num(kInf)},
      {"too few", "ROUND()", err(FormulaError::Error)},
      {"text number", "ROUND(\"x\")", err(FormulaError::Value)},
  });
}

TEST(MathFunctions, ModAndPower) {
  // MOD takes the divisor's sign: -7 - 3 * floor(-7/3) = -7 + 9 = 2, and 7 - (-3) * floor(7 / -3)
  // = 7 - 9 = -2. Errors in the arguments come before the text check and the divisor check, with
  // the first argument's error first. POWER(0, -1) gives infinity rather than an error.
  expect_formulas({}, {
      {"mod sign of divisor", "MOD(-7, 3)", num(2)},
      {"mod negative divisor", "MOD(7, -3)", num(-2)},
      {"mod fraction", "MOD(5.5, 2)", num(1.5)},
      {"mod by zero", "MOD(1, 0)", err(FormulaError::DivZero)},
      {"mod first error first", "MOD(1/0, LN(\"x\"))", err(FormulaError::DivZero)},
      {"mod second error", "MOD(\"x\", 1/0)", err(FormulaError::DivZero)},
      {"mod text", "MOD(\"x\", 2)", err(FormulaError::Value)},
      {"mod too many", "MOD(1, 2, 3)", err(FormulaError::Error)},
      {"power", "POWER(2, 10)", num(1024)},
      {"power unchecked", "POWER(0, -1)", num(kInf)},
      {"power too few", "POWER(2)", err(FormulaError::Error)},
  });
}

}  // namespace
}  // namespace sheets::formula::testing
