// The formula tokenizer.
//
// A formula text (the cell input without its leading "=") is cut into `FormulaToken`s. The tokenizer
// reads the UTF-8 bytes; the reference tools share its notion of white space.
//
//   tokenize_formula("SUM(A1, 2.5)")  ->  Ident SUM, Op (, Ident A1, Op ",", Number 2.5, Op )
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "model/cell_value.h"

namespace sheets::formula {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

struct FormulaToken {
  enum class Kind : std::uint8_t { Number, Text, Ident, Op, Lt, Gt, Le, Ge, Eq, Ne, RefError };

  Kind kind = Kind::Op;
  char op = 0;             // Op: one of % & ( ) * + , - / : ^
  double number = 0;       // Number
  std::string_view text;   // Text (the characters between the quotes), Ident (as typed)

  bool is_op(char c) const { return kind == Kind::Op && op == c; }
};

// The tokens of a formula text; Text and Ident tokens borrow their characters from `text`, which must
// outlive them. The exact text "#REF!" is one RefError token. #ERROR! for a character outside the
// language, an unterminated string, a number that does not read, or a text with no token.
tl::expected<std::vector<FormulaToken>, model::FormulaError> tokenize_formula(std::string_view text);
// The same into `tokens` (emptied first), so that reading many formulas reuses one buffer.
tl::expected<void, model::FormulaError> tokenize_formula(std::string_view text, std::vector<FormulaToken>& tokens);

}  // namespace sheets::formula
