// Every reader of formula text counts characters the way model::utf8_length does, malformed bytes
// included: LEN, the length cap of "&", the tokenizer's white space and the reference tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "eval_fixture.h"
#include "formula/conversions.h"
#include "formula/references.h"
#include "formula/tokenizer.h"
#include <support/utf8_cases.h>

namespace sheets::formula::testing {
namespace {

using model::FormulaError;
using support::testing::kUtf8Cases;

TEST(Utf8Agreement, LenAndTheCapOfJoinCountAlike) {
  for (const auto& c : kUtf8Cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes(c.bytes);
    const double chars = static_cast<double>(c.chars);
    // The apostrophe keeps a cell's input as typed, white space included.
    const SheetCells sheet = {{"A1", "'" + bytes}, {"A2", "'" + std::string(kMaxTextLength - c.chars, 'x')}};
    EXPECT_EQ(formula_value("=LEN(\"" + bytes + "\")"), CellValue{chars});
    EXPECT_EQ(formula_value("=LEN(A1)", sheet), CellValue{chars});
    EXPECT_EQ(formula_value("=LEN(A1&A2)", sheet), CellValue{static_cast<double>(kMaxTextLength)});
    EXPECT_EQ(formula_value("=A2&A1&\"x\"", sheet), CellValue{FormulaError::Value});
    EXPECT_EQ(formula_value("=LEN(MID(A1&\"z\", " + std::to_string(c.chars + 1) + ", 1))", sheet), CellValue{1.0});
    EXPECT_EQ(formula_value("=RIGHT(A1&\"z\", 1)", sheet), CellValue{std::string("z")});
  }
}

TEST(Utf8Agreement, TokenizerTakesOnlyWellFormedWhiteSpaceOutsideStrings) {
  for (const auto& c : kUtf8Cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes(c.bytes);
    // ASCII letters make a name; every other character must be white space.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
    if (!ascii) {
      EXPECT_EQ(tokenize_formula("1" + bytes + "+2").has_value(), c.white_space);
    }
    const std::string quoted = "\"" + bytes + "\"";  // the tokens borrow from it
    const auto inside = tokenize_formula(quoted);
    ASSERT_TRUE(inside.has_value());
    ASSERT_EQ(inside->size(), 1u);
    EXPECT_EQ(inside->front().text, c.bytes);
  }
}

TEST(Utf8Agreement, ReferencePositionsCountCharactersAlike) {
  for (const auto& c : kUtf8Cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes(c.bytes);
    // ="<bytes>"&A1: A1 begins after =" and the characters and "&.
    const auto refs = scan_formula_refs("=\"" + bytes + "\"&A1");
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].start, c.chars + 4);
    EXPECT_EQ(refs[0].end, c.chars + 6);
    // Outside a string the characters are white space in a range exactly when the tokenizer skips them.
    const auto spaced = scan_formula_refs("=A1" + bytes + ":B2");
    const bool one_range = spaced.size() == 1 && spaced[0].label == "A1:B2";
    EXPECT_EQ(one_range, c.white_space);
    if (one_range) {
      EXPECT_EQ(spaced[0].end, c.chars + 6);
    }
    // Rewriting keeps every byte that is not a reference as it was.
    EXPECT_EQ(rewrite_formula_for_insert_row("=\"" + bytes + "\"&A1+B2&" + bytes, 0),
              "=\"" + bytes + "\"&A2+B3&" + bytes);
  }
}

TEST(Utf8Agreement, OrderingKeepsStrayBytesApart) {
  // Lower-casing for the lookups' order leaves a stray byte as it is, so two differ.
  EXPECT_TRUE(value_le(CellValue{std::string("\x80")}, CellValue{std::string("\x81")}));
  EXPECT_FALSE(value_le(CellValue{std::string("\x81")}, CellValue{std::string("\x80")}));
  EXPECT_TRUE(value_le(CellValue{std::string("\xC3\x84")}, CellValue{std::string("\xC3\xA4")}));  // Ä and ä
}

}  // namespace
}  // namespace sheets::formula::testing
