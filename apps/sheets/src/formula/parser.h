// The formula parser: tokens to an expression tree, with five levels of precedence (lowest first):
// comparison, "&", "+ -", "* /", and the primary level with signs, operands, postfix "%" and a
// right-associative "^".
//
// Parsing never fails in any other way than by an error value: #ERROR! for text that cannot be read,
// #NAME? for an identifier that is neither TRUE, FALSE, a call nor a cell name, #REF! for a range whose
// corner is not a cell. The text "#REF!" (written by row and column deletion) is an operand whose
// value is #REF!, alone or as either corner of a range. Nesting (parentheses, calls, signs, "^") deeper
// than kMaxFormulaNesting is #ERROR!; long chains of binary operators are read by loops.
//
//   parse_formula("1+2*3")   -> Binary(Add, 1, Binary(Mul, 2, 3))
//   parse_formula("foo")     -> FormulaError::Name
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "formula/formula_expr.h"
#include "formula/tokenizer.h"
#include "model/cell_value.h"

namespace sheets::formula {

inline constexpr std::size_t kMaxFormulaNesting = 128;

using ParseResult = tl::expected<FormulaExpr, model::FormulaError>;

// Parses a formula text without its leading "=".
ParseResult parse_formula(std::string_view text);

struct FormulaParser {
  std::vector<FormulaToken> tokens;
  std::size_t pos = 0;
  std::size_t depth = 0;  // current nesting, checked against kMaxFormulaNesting
};

// The same with the tokens read into `parser`'s storage, which a caller parsing many formulas keeps.
// The tree does not refer to the tokens, so the parser may be reused as soon as this returns.
ParseResult parse_formula(std::string_view text, FormulaParser& parser);

}  // namespace sheets::formula
