/*
 * Checks the branching functions IF, IFS, IFERROR, IFNA and SWITCH, the constants TRUE and FALSE,
 * and AND, OR, XOR and NOT. The cases fix which arguments get evaluated at all and how text, empty
 * cells, errors and cycles become truth values or pass through.
 */
#include <gtest/gtest.h>

#include "function_cases.h"

namespace sheets::formula::testing {
namespace {

using model::FormulaError;

TEST(LogicalFunctions, BranchesAndLaziness) {
  // A1 refers to the empty B1, so its value is empty. B2 and C2 refer to each other, which gives
  // IFERROR a cycle to absorb.
  const SheetCells cells{{"A1", "=B1"}, {"A2", "x"}, {"B2", "=C2"}, {"C2", "=B2"}};
  // Laziness is shown by error arguments that never surface: the unused else branch, IF's surplus
  // fourth argument and TRUE's argument. IFNA replaces only #N/A, and SWITCH compares error
  // subjects and ignores ASCII case.
  expect_formulas(cells, {
      {"if true without else", "IF(1, 2)", num(2)},
      {"if false without else", "IF(0, 2)", CellValue{false}},
      {"text is true", "IF(\"abc\", 1, 2)", num(1)},
      {"empty is false", "IF(A1, 1, 2)", num(2)},
      {"condition error", "IF(1/0, 1, 2)", err(FormulaError::DivZero)},
      {"else not evaluated", "IF(TRUE, 1, 1/0)", num(1)},
      {"too few", "IF(1)", err(FormulaError::Error)},
      {"surplus ignored", "IF(0, 1, 2, 1/0)", num(2)},
      {"ifs second pair", "IFS(FALSE, 1, TRUE, 2)", num(2)},
      {"ifs no match", "IFS(FALSE, 1)", err(FormulaError::NotAvailable)},
      {"ifs unpaired ignored", "IFS(FALSE, 1, TRUE)", err(FormulaError::NotAvailable)},
      {"ifs no pair", "IFS()", err(FormulaError::NotAvailable)},
      {"ifs condition error", "IFS(1/0, 1, TRUE, 2)", err(FormulaError::DivZero)},
      {"iferror replaces", "IFERROR(1/0, 5)", num(5)},
      {"iferror keeps value", "IFERROR(3, 5)", num(3)},
      {"iferror absorbs a cycle", "IFERROR(B2, 7)", num(7)},
      {"ifna keeps other errors", "IFNA(1/0, 5)", err(FormulaError::DivZero)},
      {"ifna replaces #N/A", "IFNA(MATCH(9, A2:A2, 0), 5)", num(5)},
      {"iferror too few", "IFERROR(1)", err(FormulaError::Error)},
      {"switch match", "SWITCH(2, 1, \"a\", 2, \"b\")", txt("b")},
      {"switch default", "SWITCH(3, 1, \"a\", 2, \"b\", \"other\")", txt("other")},
      {"switch no match", "SWITCH(3, 1, \"a\")", err(FormulaError::NotAvailable)},
      {"switch ignores ASCII case", "SWITCH(\"ABC\", \"abc\", 1)", num(1)},
      {"switch error subject compared", "SWITCH(1/0, 1/0, \"same\")", txt("same")},
      {"switch too few", "SWITCH()", err(FormulaError::Error)},
      {"TRUE evaluates nothing", "TRUE(1/0)", CellValue{true}},
      {"FALSE", "FALSE()", CellValue{false}},
  });
}

TEST(LogicalFunctions, TruthLists) {
  // A2 has no input, so A1:A3 holds an empty cell that AND counts as false. B2 is text, which
  // ranges skip. C1 holds an error.
  const SheetCells cells{{"A1", "1"}, {"A3", "1"}, {"B1", "1"}, {"B2", "x"}, {"B3", "TRUE"}, {"C1", "=1/0"}};
  // OR(A3:XFD1048576) starts at row 3, so C1's error lies outside it. Directly given numeric text
  // counts, as XOR(1, "1") and OR("1") show.
  expect_formulas(cells, {
      {"and of nothing", "AND()", CellValue{true}},
      {"or of nothing", "OR()", CellValue{false}},
      {"xor of nothing", "XOR()", CellValue{false}},
      {"xor odd", "XOR(TRUE, TRUE, TRUE)", CellValue{true}},
      {"xor even", "XOR(1, \"1\")", CellValue{false}},
      {"and with empty cell", "AND(A1:A3)", CellValue{false}},
      {"and skips text", "AND(1, \"x\")", CellValue{true}},
      {"and of only text", "AND(\"x\")", CellValue{true}},
      {"and over a range with text", "AND(B1:B3)", CellValue{true}},
      {"or error first", "OR(1/0, TRUE)", err(FormulaError::DivZero)},
      {"and error after false", "AND(0, C1)", err(FormulaError::DivZero)},
      {"or numeric text", "OR(\"1\")", CellValue{true}},
      {"and over the grid", "AND(A1:B1048576)", CellValue{false}},
      {"or over the grid", "OR(A3:XFD1048576)", CellValue{true}},
      {"not 0", "NOT(0)", CellValue{true}},
      {"not empty", "NOT(Z9)", CellValue{true}},
      {"not text TRUE", "NOT(\"TRUE\")", err(FormulaError::Value)},
      {"not error", "NOT(1/0)", err(FormulaError::Value)},
      {"not too few", "NOT()", err(FormulaError::Error)},
      {"not too many", "NOT(1, 2)", err(FormulaError::Error)},
  });
}

}  // namespace
}  // namespace sheets::formula::testing
