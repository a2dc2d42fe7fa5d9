/*
 * Table-driven checks of the value conversions. They cover how one value is shown as text, read as
 * a number and tested for truth, how two values compare, order and match, and how raw cell input
 * becomes a literal value. Each table row is run under SCOPED_TRACE, so a failure names its row
 * rather than only the line of the loop.
 */
#include "formula/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "eval_fixture.h"

namespace sheets::formula {
namespace {

using model::CellValue;
using model::Empty;
using model::FormulaError;

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Builds a text value from a C string explicitly, so each table row holds the string alternative
// of CellValue.
CellValue text(const char* s) { return CellValue{std::string(s)}; }

TEST(Conversions, DisplayTextNumberAndTruth) {
  struct Case {
    const char* what;
    CellValue value;
    const char* display;
    // nullopt marks a value that value_as_number refuses. In the table that is an error, text with
    // a separator, currency sign or percent, and any text that is no plain number, even text
    // spelling TRUE or FALSE.
    std::optional<double> number;
    bool truthy;
  };
  const Case cases[] = {
      {"empty", Empty{}, "", 0.0, false},
      {"zero", 0.0, "0", 0.0, false},
      {"fraction", 0.1, "0.1", 0.1, true},
      {"not-a-number is true", kNan, "#NUM!", kNan, true},
      {"infinity", -kInf, "-∞", -kInf, true},
      {"true", true, "TRUE", 1.0, true},
      {"false", false, "FALSE", 0.0, false},
      {"error", FormulaError::DivZero, "#DIV/0!", std::nullopt, false},
      {"numeric text with spaces", text(" 5 "), " 5 ", 5.0, true},
      {"signed exponent text", text("-1.5e3"), "-1.5e3", -1500.0, true},
      {"inf word", text("Infinity"), "Infinity", kInf, true},
      {"thousands separator", text("1,000"), "1,000", std::nullopt, true},
      {"currency", text("$5"), "$5", std::nullopt, true},
      {"percent text", text("5%"), "5%", std::nullopt, true},
      {"empty text", text(""), "", std::nullopt, false},
      {"text TRUE", text("true"), "true", std::nullopt, true},
      {"text FALSE any case", text("FaLsE"), "FaLsE", std::nullopt, false},
      {"text 0 is true", text("0"), "0", 0.0, true},
      {"space before false", text(" false"), " false", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(value_display_text(c.value), c.display);
    const std::optional<double> number = value_as_number(c.value);
    // ASSERT ends the row on a mismatch, so the branches below dereference c.number only when both
    // optionals hold a value.
    ASSERT_EQ(number.has_value(), c.number.has_value());
    // Not-a-number never equals itself, so a NaN expectation is checked with isnan instead of
    // EXPECT_EQ.
    if (number && std::isnan(*c.number)) {
      EXPECT_TRUE(std::isnan(*number));
    } else if (number) {
      EXPECT_EQ(*number, *c.number);
    }
    EXPECT_EQ(is_truthy(c.value), c.truthy);
  }
}

TEST(Conversions, ComparisonEqualityAndOrdering) {
  struct Case {
    const char* what;
    CellValue lhs;
    CellValue rhs;
    CellValue eq;  // compare_values Eq
    CellValue lt;  // compare_values Lt
    bool equal;    // values_equal
    bool le;       // value_le
  };
  // compare_values and values_equal differ here: "a" against "A" is not Eq under the
  // case-sensitive compare, yet values_equal matches them. "a" against "B" is not Lt, because the
  // byte of 'a' comes after that of 'B', while value_le holds by lower-cased order. A NaN operand
  // makes compare_values give #VALUE! but makes the two predicates false.
  const Case cases[] = {
      {"numbers", 1.0, 2.0, false, true, false, true},
      {"empty equals zero", Empty{}, 0.0, true, false, true, true},
      {"empty equals FALSE", Empty{}, false, true, false, true, true},
      {"empty equals empty text", Empty{}, text(""), true, false, true, true},
      {"TRUE equals 1", true, 1.0, true, false, true, true},
      {"numeric text equals number", text("5"), 5.0, true, false, true, true},
      {"text vs number by display text", text("abc"), 5.0, false, false, false, false},
      {"case-sensitive compare, case-blind match", text("a"), text("A"), false, false, true, true},
      {"byte order puts a after B, lower-casing before it", text("a"), text("B"), false, false, false, true},
      {"not-a-number", kNan, 1.0, FormulaError::Value, FormulaError::Value, false, false},
      {"unicode lower-casing orders Ä with ä", text("Ä"), text("ä"), false, true, false, true},
      {"matching folds ASCII letters only", text("ä"), text("Ä"), false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(compare_values(BinaryOp::Eq, c.lhs, c.rhs), c.eq);
    EXPECT_EQ(compare_values(BinaryOp::Lt, c.lhs, c.rhs), c.lt);
    EXPECT_EQ(values_equal(c.lhs, c.rhs), c.equal);
    EXPECT_EQ(value_le(c.lhs, c.rhs), c.le);
  }
  // The remaining operators follow from the order.
  EXPECT_EQ(compare_values(BinaryOp::Ne, 1.0, 2.0), CellValue{true});
  // "b" follows "a" by byte order, so Gt holds.
  EXPECT_EQ(compare_values(BinaryOp::Gt, text("b"), text("a")), CellValue{true});
  EXPECT_EQ(compare_values(BinaryOp::Le, 2.0, 2.0), CellValue{true});
  EXPECT_EQ(compare_values(BinaryOp::Ge, 1.0, 2.0), CellValue{false});
}

TEST(Conversions, LiteralValues) {
  struct Case {
    const char* raw;
    CellValue expected;
  };
  // Surrounding spaces are trimmed before numbers and booleans are read. A percent sign, with or
  // without a space before it, divides by 100, so 12.5% gives 0.125. Text that stays text keeps
  // its spaces, and " =1" is no formula. A leading apostrophe is dropped once, so '' gives ', but
  // a lone apostrophe stays as it is.
  const Case cases[] = {
      {" 42 ", 42.0},
      {"12.5%", 0.125},
      {"12.5 %", 0.125},
      {"true", true},
      {" FALSE ", false},
      {"1,000", text("1,000")},
      {"1e3", 1000.0},
      {"inf", kInf},
      {"   ", Empty{}},
      {"", Empty{}},
      {" =1", text(" =1")},
      {" abc ", text(" abc ")},
      {"'007", text("007")},
      {"'=1+1", text("=1+1")},
      {"' x", text(" x")},
      {"'", text("'")},
      {"''", text("'")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(parse_literal_value(c.raw), c.expected);
  }
  // NaN is checked apart from the table because == never matches it.
  EXPECT_TRUE(std::isnan(std::get<double>(parse_literal_value("nan"))));
}

}  // namespace
}  // namespace sheets::formula
