/*
 * Tests tokenize_formula by rendering each token list through describe and comparing it with an
 * expected string. Inputs the tokenizer cannot read must fail with FormulaError::Error, and
 * is_white_space is pinned to code points on both sides of the line. Numbers render through
 * value_display_text, so 1.5e3 shows as 1500 and .5 as 0.5.
 */
#include "formula/tokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formula/conversions.h"

namespace sheets::formula {
namespace {

using model::FormulaError;

// Tokens written compactly: N:1.5  T:abc  I:SUM  ( ) , ...  < > <= >= = <>  #REF!
std::string describe(const std::vector<FormulaToken>& tokens) {
  // Tokens are separated by one space. Op tokens append their op unchanged, and each comparison
  // kind prints as its symbol.
  std::string out;
  for (const FormulaToken& token : tokens) {
    if (!out.empty()) {
      out += ' ';
    }
    switch (token.kind) {
      case FormulaToken::Kind::Number:
        out += "N:" + value_display_text(token.number);
        break;
      case FormulaToken::Kind::Text:
        out += "T:" + std::string(token.text);
        break;
      case FormulaToken::Kind::Ident:
        out += "I:" + std::string(token.text);
        break;
      case FormulaToken::Kind::Op:
        out += token.op;
        break;
      case FormulaToken::Kind::Lt:
        out += "<";
        break;
      case FormulaToken::Kind::Gt:
        out += ">";
        break;
      case FormulaToken::Kind::Le:
        out += "<=";
        break;
      case FormulaToken::Kind::Ge:
        out += ">=";
        break;
      case FormulaToken::Kind::Eq:
        out += "=";
        break;
      case FormulaToken::Kind::Ne:
        out += "<>";
        break;
      case FormulaToken::Kind::RefError:
        out += "#REF!";
        break;
    }
  }
  return out;
}

// Some rows need tracing. "1e" and "2e+" end the number at the last digit and leave e as an
// identifier. "\"a\"\"b\"" gives two texts, so a doubled quote is no escape. "1><2" is > followed
// by <, never <>.
TEST(Tokenizer, CutsFormulaTexts) {
  struct Case {
    const char* what;
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"numbers", "1 1. .5 1.5e3 2E-2 1E+3", "N:1 N:1 N:0.5 N:1500 N:0.02 N:1000"},
      {"e without digits starts an identifier", "1e", "N:1 I:e"},
      {"e with a sign but no digits", "2e+", "N:2 I:e +"},
      {"identifiers keep case and take $ . _", "sum($A$1,_x.y,A1.5)", "I:sum ( I:$A$1 , I:_x.y , I:A1.5 )"},
      {"texts", "\"a b\"&\"\"", "T:a b & T:"},
      {"two texts in a row are two tokens", "\"a\"\"b\"", "T:a T:b"},
      {"comparisons", "1<2>3<=4>=5=6<>7", "N:1 < N:2 > N:3 <= N:4 >= N:5 = N:6 <> N:7"},
      {"> then <", "1><2", "N:1 > < N:2"},
      {"single-character operators", "%&()*+,-/:^", "% & ( ) * + , - / : ^"},
      {"unicode white space between tokens", "1\u00a0+\u30002\u2028", "N:1 + N:2"},
      {"the #REF! text", "#REF!+A1:#REF!", "#REF! + I:A1 : #REF!"},
      {"non-ASCII inside a text", "\"Ä€\"", "T:Ä€"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto tokens = tokenize_formula(c.input);
    ASSERT_TRUE(tokens.has_value());
    EXPECT_EQ(describe(*tokens), c.expected);
  }
}

// Each of these fails with the same error. The list includes empty and all-space input, a second
// decimal point, a lone point, an unclosed text, a sheet-qualified reference, error literals other
// than upper-case #REF!, single quotes, semicolons, braces, and a name starting with a non-ASCII
// letter.
TEST(Tokenizer, RejectsWhatItCannotRead) {
  const char* inputs[] = {"", "   ", "1.2.3", ".", "\"open", "Sheet2!A1", "#N/A", "#ref!", "'a'", "a;b", "{1}", "Ä1"};
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    auto tokens = tokenize_formula(input);
    ASSERT_FALSE(tokens.has_value());
    EXPECT_EQ(tokens.error(), FormulaError::Error);
  }
}

// U+0085, U+00A0, U+2028 and U+3000 are white space. Zero-width space U+200B and U+FEFF are not.
// 0x110000, past the last Unicode code point, is rejected.
TEST(Tokenizer, WhiteSpaceIsTheUnicodeProperty) {
  for (const char32_t c : {U' ', U'\t', U'\r', char32_t{0x85}, char32_t{0xA0}, char32_t{0x2028}, char32_t{0x3000}}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<std::uint32_t>(c);
  }
  for (const char32_t c : {U'x', U'_', char32_t{0x200B}, char32_t{0xFEFF}, char32_t{0x110000}}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<std::uint32_t>(c);
  }
}

}  // namespace
}  // namespace sheets::formula
