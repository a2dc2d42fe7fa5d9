// The formula tokenizer and its character scanners.
//
// A formula text (the cell input without its leading "=") is cut into `FormulaToken`s. The scanners
// work on a `FormulaScanner`: the text as Unicode scalar values with a current position; each one
// advances from the position and stops at the first character that does not qualify. Positions count
// characters, not bytes. The tokenizer itself reads the UTF-8 bytes with the same rules, and the
// reference tools share its notion of white space.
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

struct FormulaScanner {
  std::u32string chars;
  std::size_t pos = 0;

  explicit FormulaScanner(std::string_view utf8);  // a stray byte is one U+FFFD, as `model::utf8_char_at` reads it
  bool at_end() const { return pos >= chars.size(); }
  char32_t peek() const { return at_end() ? U'\0' : chars[pos]; }
};

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// An ASCII digit, an ASCII letter, "$", "." or "_".
bool is_identifier_char(char32_t c);

void skip_to_quote(FormulaScanner& scanner);          // up to (not over) the next double quote
void scan_reference_chars(FormulaScanner& scanner);   // "$", ASCII digits and letters
void scan_number_chars(FormulaScanner& scanner);      // ASCII digits and "."
void scan_digits(FormulaScanner& scanner);            // ASCII digits
void scan_identifier_chars(FormulaScanner& scanner);  // while `is_identifier_char`
void skip_whitespace(FormulaScanner& scanner);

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
