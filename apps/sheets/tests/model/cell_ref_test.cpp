/*
 * Checks A1 cell names. Column letters count in bijective base 26 from A as column 0, rows are
 * written one-based, parsing trims white space and accepts $ anchors, and CellRange keeps its
 * corners sorted. Parsing returns std::nullopt on malformed or overflowing text but leaves columns
 * and rows past the usual grid to callers.
 */
#include "model/cell_ref.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace sheets::model {
namespace {

TEST(ColumnLetters, RoundTripsThroughParse) {
  struct Case {
    std::uint32_t col;
    const char* letters;
  };
  // XFD is 24 times 676 plus 6 times 26 plus 4, which is 16384; minus one for zero-based columns
  // gives 16383.
  const Case cases[] = {
      {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"},
      {701, "ZZ"}, {702, "AAA"}, {16'383, "XFD"}, {std::numeric_limits<std::uint32_t>::max() - 1, "MWLQKWU"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    EXPECT_EQ(column_letters(c.col), c.letters);
    EXPECT_EQ(parse_column_letters(c.letters), c.col);
  }
}

TEST(ColumnLetters, ParseFoldsCaseAndRejectsOtherText) {
  EXPECT_EQ(parse_column_letters("xfd"), 16'383u);
  EXPECT_EQ(parse_column_letters("aB"), 27u);
  // MWLQKWV is the largest column's letters, but reading them accumulates 2^32, past 32 bits.
  for (const char* text : {"", "A1", "A B", "\xc3\x84", "MWLQKWV", "AAAAAAAA"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_column_letters(text), std::nullopt);
  }
}

TEST(CellA1Name, WritesLettersAndOneBasedRow) {
  EXPECT_EQ(cell_a1_name(0, 0), "A1");
  EXPECT_EQ(cell_a1_name(27, 9), "AB10");
  EXPECT_EQ(cell_a1_name(16'383, 1'048'575), "XFD1048576");
  // The last row saturates instead of wrapping to 0.
  EXPECT_EQ(cell_a1_name(0, std::numeric_limits<std::uint32_t>::max()), "A4294967295");
}

TEST(ParseA1Name, ReadsNamesWithAnchorsAndSpaces) {
  struct Case {
    const char* what;
    const char* text;
    std::optional<CellRef> expected;
  };
  // Rows are one-based in text, so A4294967295 maps to row 4294967294, while A0 and A4294967296
  // are rejected. A single $ may come before the letters and another before the digits, but no
  // more.
  const Case cases[] = {
      {"plain", "A1", CellRef{0, 0}},
      {"lower case with spaces", "  c3 ", CellRef{2, 2}},
      {"unicode spaces", "\u00a0B2\u3000", CellRef{1, 1}},
      {"both anchors", "$A$1", CellRef{0, 0}},
      {"column anchor", "$B2", CellRef{1, 1}},
      {"row anchor", "B$2", CellRef{1, 1}},
      {"leading zeros", "A01", CellRef{0, 0}},
      {"past the grid is left to callers", "XFE1", CellRef{16'384, 0}},
      {"largest row", "A4294967295", CellRef{0, 4'294'967'294}},
      {"row zero", "A0", std::nullopt},
      {"digits first", "1A", std::nullopt},
      {"no row", "A", std::nullopt},
      {"letters after row", "A1B", std::nullopt},
      {"sign", "A+1", std::nullopt},
      {"inner space", "A 1", std::nullopt},
      {"double column anchor", "$$A1", std::nullopt},
      {"double row anchor", "A$$1", std::nullopt},
      {"row overflows", "A4294967296", std::nullopt},
      {"non-ascii letter", "\xc3\x84" "1", std::nullopt},
      {"empty", "", std::nullopt},
      {"column overflows", "AAAAAAAA1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_a1_name(c.text), c.expected);
  }
}

TEST(ParseA1Name, InvertsCellA1Name) {
  for (const CellRef ref : {CellRef{0, 0}, CellRef{25, 99}, CellRef{702, 65'535}, CellRef{16'383, 1'048'575}}) {
    SCOPED_TRACE(cell_a1_name(ref.col, ref.row));
    EXPECT_EQ(parse_a1_name(cell_a1_name(ref.col, ref.row)), ref);
  }
}

TEST(CellRef, OrdersByColumnThenRow) {
  // Ordering compares the column first, so {0, 5} sorts before {1, 0} despite its larger row.
  EXPECT_LT((CellRef{0, 5}), (CellRef{1, 0}));
  EXPECT_LT((CellRef{1, 0}), (CellRef{1, 1}));
}

TEST(ReadA1Name, ReportsAnchorsAndTakesTheTextExactly) {
  // read_a1_name keeps the anchor flags that parse_a1_name drops: the first bool is the column
  // anchor and the second is the row anchor.
  EXPECT_EQ(read_a1_name("b2"), (A1Name{{1, 1}, false, false}));
  EXPECT_EQ(read_a1_name("$B2"), (A1Name{{1, 1}, true, false}));
  EXPECT_EQ(read_a1_name("B$2"), (A1Name{{1, 1}, false, true}));
  EXPECT_EQ(read_a1_name("$B$02"), (A1Name{{1, 1}, true, true}));
  // White space is the caller's: only `parse_a1_name` trims it.
  EXPECT_EQ(read_a1_name(" B2"), std::nullopt);
  EXPECT_EQ(read_a1_name("B2 "), std::nullopt);
  EXPECT_EQ(read_a1_name("B0"), std::nullopt);
  EXPECT_EQ(read_a1_name("$"), std::nullopt);
}

TEST(WriteA1Name, WritesAnchorsAndReadsBack) {
  struct Case {
    const char* input;
    const char* written;
  };
  // Writing upper-cases the letters and drops leading zeros, so $b$02 comes back as $B$2. Names
  // past the grid are written exactly as they were read.
  const Case cases[] = {
      {"b2", "B2"}, {"$B2", "$B2"}, {"B$2", "B$2"}, {"$b$02", "$B$2"}, {"$XFE$1048577", "$XFE$1048577"},
      {"A4294967295", "A4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto name = read_a1_name(c.input);
    ASSERT_TRUE(name);
    EXPECT_EQ(write_a1_name(*name), c.written);
    EXPECT_EQ(read_a1_name(write_a1_name(*name)), name);
  }
}

TEST(CellRange, KeepsCornersInOrder) {
  // spanning sorts each axis on its own, so corners {2, 4} and {0, 1} give columns 0..2 and rows
  // 1..4.
  EXPECT_EQ(CellRange::spanning({2, 4}, {0, 1}), (CellRange{0, 1, 2, 4}));
  EXPECT_EQ(CellRange::spanning({0, 4}, {2, 1}), (CellRange{0, 1, 2, 4}));
  EXPECT_EQ(CellRange::of({3, 7}), (CellRange{3, 7, 3, 7}));
  const CellRange range{1, 1, 3, 2};  // B2:D3
  EXPECT_EQ(range.width(), 3u);
  EXPECT_EQ(range.height(), 2u);
  EXPECT_EQ(range.area(), 6u);
  // position_of counts row by row from the top-left corner: cell (2, 2) sits one full row of width
  // 3 plus one column in, which gives 4.
  EXPECT_EQ(range.position_of(2, 2), 4u);
  EXPECT_TRUE(range.contains(CellRef{3, 2}));
  EXPECT_FALSE(range.contains(CellRef{0, 1}));
  EXPECT_FALSE(range.contains(4, 2));
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // A full 2^32 by 2^32 range has 2^64 cells, one more than uint64_t can hold, so area saturates
  // at the maximum.
  EXPECT_EQ((CellRange{0, 0, kMax, kMax}).area(), std::numeric_limits<std::uint64_t>::max());
  // Ranges compare field by field, so the top row of 0 against 1 decides before the bottom row of
  // 9 is looked at.
  EXPECT_LT((CellRange{0, 0, 0, 9}), (CellRange{0, 1, 0, 1}));
}

TEST(ParseA1Range, ReadsOneCellOrTwoCornersInAnyOrder) {
  EXPECT_EQ(parse_a1_range("B2"), (CellRange{1, 1, 1, 1}));
  // Corners may come in either order and each side is trimmed. A range needs one or two valid
  // names, so an empty side, a third corner or row zero fails.
  EXPECT_EQ(parse_a1_range(" C3 : $a$1 "), (CellRange{0, 0, 2, 2}));
  for (const char* text : {"", ":", "A1:", ":B2", "A1:B2:C3", "A0:B2"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_a1_range(text), std::nullopt);
  }
}

}  // namespace
}  // namespace sheets::model
