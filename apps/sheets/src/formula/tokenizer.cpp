/*
 * Splits formula text into tokens in one left-to-right pass over its UTF-8 bytes. Each step either
 * skips white space or reads one token: a number, a quoted string, an operator, a comparison, an
 * identifier or the #REF! marker. Any other character ends the pass with an error. Text and
 * identifier tokens are views into the input.
 */
#include "formula/tokenizer.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>

#include "model/numeric.h"
#include "model/utf8.h"

namespace sheets::formula {
namespace {

using model::FormulaError;

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

// An ASCII digit, an ASCII letter, "$", "." or "_".
bool is_identifier_char(char32_t c) {
  return is_ascii_digit(c) || is_ascii_letter(c) || c == U'$' || c == U'.' || c == U'_';
}

}  // namespace

bool is_white_space(char32_t c) {
  // ASCII white space is the space and tab through carriage return; values above U+10FFFF are
  // refused before the ICU property lookup.
  if (c < 0x80) {
    return c == U' ' || (c >= 0x09 && c <= 0x0D);
  }
  return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Works on the UTF-8 bytes: every character that means something is ASCII, a multi-byte character
// can only be white space or part of a string, and a double quote byte never occurs inside one.
tl::expected<std::vector<FormulaToken>, FormulaError> tokenize_formula(std::string_view text) {
  std::vector<FormulaToken> tokens;
  // Reserves room for about one token per two bytes, and at least one.
  tokens.reserve(text.size() / 2 + 1);
  if (auto read = tokenize_formula(text, tokens); !read) {
    return tl::unexpected(read.error());
  }
  return tokens;
}

tl::expected<void, FormulaError> tokenize_formula(std::string_view text, std::vector<FormulaToken>& tokens) {
  using Kind = FormulaToken::Kind;
  const std::size_t n = text.size();
  auto digit_at = [&](std::size_t i) { return i < n && text[i] >= '0' && text[i] <= '9'; };
  tokens.clear();
  auto push = [&](Kind kind, char op = 0) {
    FormulaToken token;
    token.kind = kind;
    token.op = op;
    tokens.push_back(token);
  };
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    // A byte of 0x80 or more starts a multi-byte character, which is decoded to test it; a stray
    // byte is an error.
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Outside strings a non-ASCII character is only allowed as white space.
      const model::Utf8Char decoded = model::utf8_char_at(text, i);
      if (decoded.stray || !is_white_space(decoded.scalar)) {
        return tl::unexpected(FormulaError::Error);
      }
      i += decoded.length;
      continue;
    }
    if (is_white_space(static_cast<char32_t>(c))) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    if (digit_at(i) || c == '.') {
      // Digits and points are taken as one run, so "1.2.3" is a single candidate that
      // parse_decimal accepts or refuses.
      while (digit_at(i) || (i < n && text[i] == '.')) {
        ++i;
      }
      // An exponent is taken only when a digit follows the e, with an optional sign between.
      // "1e+5" is one number, while "1e+" reads as number 1, identifier e and operator +.
      if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t exponent = i + 1;
        if (exponent < n && (text[exponent] == '+' || text[exponent] == '-')) {
          ++exponent;
        }
        if (digit_at(exponent)) {
          i = exponent;
          while (digit_at(i)) {
            ++i;
          }
        }
      }
      const std::optional<double> value = model::parse_decimal(text.substr(start, i - start));
      if (!value) {
        return tl::unexpected(FormulaError::Error);
      }
      FormulaToken token;
      token.kind = Kind::Number;
      token.number = *value;
      tokens.push_back(token);
    } else if (c == '"') {
      // A string ends at the next double quote; there is no escape, so the text between the quotes
      // is taken as it stands.
      const std::size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) {
        return tl::unexpected(FormulaError::Error);
      }
      FormulaToken token;
      token.kind = Kind::Text;
      token.text = text.substr(i + 1, close - i - 1);
      tokens.push_back(token);
      i = close + 1;
    } else if (c == '%' || c == '&' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == '-' ||
               c == '/' || c == ':' || c == '^') {
      ++i;
      push(Kind::Op, c);
    } else if (c == '<') {
      ++i;
      if (i < n && text[i] == '=') {
        ++i;
        push(Kind::Le);
      } else if (i < n && text[i] == '>') {
        ++i;
        push(Kind::Ne);
      } else {
        push(Kind::Lt);
      }
    } else if (c == '>') {
      ++i;
      if (i < n && text[i] == '=') {
        ++i;
        push(Kind::Ge);
      } else {
        push(Kind::Gt);
      }
    } else if (c == '=') {
      ++i;
      push(Kind::Eq);
    } else if (is_ascii_letter(static_cast<char32_t>(c)) || c == '$' || c == '_') {
      // After its first letter, $ or _, an identifier also takes digits and points, so "$A$1" and
      // "A1.B2" are each one token.
      while (i < n && is_identifier_char(static_cast<char32_t>(text[i]))) {
        ++i;
      }
      FormulaToken token;
      token.kind = Kind::Ident;
      token.text = text.substr(start, i - start);
      tokens.push_back(token);
    } else if (text.substr(i, 5) == "#REF!") {
      i += 5;
      push(Kind::RefError);
    } else {
      return tl::unexpected(FormulaError::Error);
    }
  }
  // A text of only white space yields no token and is refused.
  if (tokens.empty()) {
    return tl::unexpected(FormulaError::Error);
  }
  return {};
}

}  // namespace sheets::formula
