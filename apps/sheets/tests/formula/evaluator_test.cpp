/*
 * Tests for formula evaluation through the fixture helpers: operator precedence and error
 * precedence, whole-sheet evaluation with references and cycles, very long chains and loops,
 * capped text joins, lazy streaming of range arguments, a memory-advice hook, context memos, range
 * bounds and the ChangedCells index. Sheets are built from A1 pairs or from CellInput lists
 * directly; CellRef values are written {column, row} from zero.
 */
#include "formula/evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "eval_fixture.h"
#include "formula/parser.h"
#include "model/utf8.h"

namespace sheets::formula {
namespace {

using model::CellValue;
using model::Empty;
using model::FormulaError;
using testing::EvalSheet;
using testing::SheetCells;
using testing::formula_value;

const double kInf = std::numeric_limits<double>::infinity();

CellValue text(std::string s) { return CellValue{std::move(s)}; }

// These cases pin the grammar. 2^3^2 is 512, so ^ groups to the right (2^9). -2^2 is -4, so unary
// minus binds more loosely than ^. 10-4-3 is 3, so minus groups to the left. The leftmost error
// wins: (1/0)+NOSUCH() gives #DIV/0!, and NOSUCH()+(1/0) gives #NAME?. A zero divisor errs even as
// -0, while 0^-1 gives infinity.
TEST(Evaluator, OperatorsConversionsAndErrorPrecedence) {
  struct Case {
    const char* formula;
    CellValue expected;
  };
  // A3 is numeric text with spaces and A4 a boolean, so A1*A3+A4 is 2*3+1 = 7. A5 holds an error
  // value, and B9 has no input.
  const SheetCells sheet = {{"A1", "2"}, {"A2", "x"}, {"A3", " 3 "}, {"A4", "TRUE"}, {"A5", "=1/0"}};
  const Case cases[] = {
      {"=1+2*3", 7.0},
      {"=(1+2)*3", 9.0},
      {"=10-4-3", 3.0},
      {"=2^3^2", 512.0},
      {"=-2^2", -4.0},
      {"=2^-1", 0.5},
      {"=50%", 0.5},
      {"=A1*A3+A4", 7.0},
      {"=1&2", text("12")},
      {"=TRUE&\"x\"", text("TRUEx")},
      {"=B9&\"\"", text("")},
      {"=1/0", FormulaError::DivZero},
      {"=1/-0", FormulaError::DivZero},
      {"=0^-1", kInf},
      {"=-\"3\"", -3.0},
      {"=+\"5\"", 5.0},
      {"=-A2", FormulaError::Value},
      {"=A2+1", FormulaError::Value},
      {"=1+\"\"", FormulaError::Value},
      {"=\"a\"=\"A\"", false},
      {"=\"a\"<\"B\"", false},
      {"=\"abc\">5", true},
      {"=B9=0", true},
      {"=TRUE=1", true},
      {"=\"5\"=5", true},
      {"=1<2<3", true},
      {"=\"a\"&\"b\"=\"ab\"", true},
      {"=B9+0", 0.0},
      {"=B9", Empty{}},
      {"=A1:A3+1", FormulaError::Value},
      {"=A5+(1/0)*A2", FormulaError::DivZero},
      {"=A2*(1/0)", FormulaError::DivZero},
      {"=A2*TRUE", FormulaError::Value},
      {"=(1/0)+NOSUCH()", FormulaError::DivZero},
      {"=NOSUCH()+(1/0)", FormulaError::Name},
      {"=NOSUCH(1/0)", FormulaError::Name},
      {"=foo+(1/0)", FormulaError::Name},
      {"=#REF!", FormulaError::Ref},
      {"=#REF!:B4*2", FormulaError::Ref},
      {"=1+#REF!", FormulaError::Ref},
      {"=", FormulaError::Error},
      {"=SUM(1", FormulaError::Error},
      {"=A1:foo", FormulaError::Ref},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(formula_value(c.formula, sheet), c.expected);
  }
  // A fractional power of a negative base gives NaN rather than an error, so it is checked with
  // isnan.
  EXPECT_TRUE(std::isnan(std::get<double>(formula_value("=(-8)^(1/3)"))));
}

// B1 stays text because of its leading space. B2 loses only its apostrophe, and a bare "=" gives
// #ERROR!. The C cells point forward: C3 = A3 = 4, C1 = 40, C2 = 40 + 4 = 44.
TEST(Evaluator, SheetValuesFollowReferences) {
  EvalSheet sheet({{"A1", "1"},
                   {"A2", "=A1+1"},
                   {"A3", "=A2*2"},
                   {"B1", " =1"},
                   {"B2", "'=1+1"},
                   {"B3", ""},
                   {"B4", "="},
                   {"C1", "=C3*10"},
                   {"C2", "=C1+C3"},
                   {"C3", "=A3"}});
  EXPECT_EQ(sheet.value("A3"), CellValue{4.0});
  EXPECT_EQ(sheet.value("B1"), text(" =1"));
  EXPECT_EQ(sheet.value("B2"), text("=1+1"));
  EXPECT_EQ(sheet.value("B4"), CellValue{FormulaError::Error});
  EXPECT_EQ(sheet.value("C2"), CellValue{44.0});
  // Exactly the input cells, the empty input included.
  EXPECT_EQ(sheet.values().size(), 10u);
  // {1, 2} is B3, whose empty input still gets an Empty entry.
  ASSERT_TRUE(sheet.values().contains({1, 2}));
  EXPECT_EQ(sheet.values().at({1, 2}), CellValue{Empty{}});
}

// Inputs come from an unordered map, yet iteration runs by row and then by column: A1, B1, C1 on
// row 0, then A2. A2 joins B1 with "!" to give "b!".
TEST(Evaluator, ValuesComeInReadingOrderAndAreFoundByCell) {
  std::unordered_map<model::CellRef, std::string, CellRefHash> inputs = {
      {{1, 0}, "b"}, {{0, 1}, "=B1&\"!\""}, {{0, 0}, "a"}, {{2, 0}, ""}};
  const CellValues values = evaluate_sheet(inputs, testing::fixed_clock());
  std::vector<model::CellRef> order;
  for (const auto& [ref, value] : values) {
    order.push_back(ref);
  }
  EXPECT_EQ(order, (std::vector<model::CellRef>{{0, 0}, {1, 0}, {2, 0}, {0, 1}}));
  EXPECT_EQ(values.at({0, 1}), text("b!"));
  EXPECT_EQ(values.find({3, 3}), values.end());
  EXPECT_EQ(values.count({2, 0}), 1u);
}

// Loops of one, two and three cells all give #CYCLE!, and so does G1, which only reads a loop
// member. H1 stands apart and keeps its value.
TEST(Evaluator, CyclesGiveCycleErrors) {
  EvalSheet sheet({{"A1", "=A1"},
                   {"B1", "=C1+1"},
                   {"C1", "=B1+1"},
                   {"D1", "=E1"},
                   {"E1", "=F1*2"},
                   {"F1", "=D1"},
                   {"G1", "=B1&\"\""},
                   {"H1", "=5"}});
  for (const char* name : {"A1", "B1", "C1", "D1", "E1", "F1", "G1"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(sheet.value(name), CellValue{FormulaError::Cycle});
  }
  EXPECT_EQ(sheet.value("H1"), CellValue{5.0});
}

// Builds A1..A{length}, where each cell adds 1 to its neighbour above (downward) or below. The
// start cell holds 1, so with length 3 downward A3 is 3.
std::vector<std::pair<std::string, std::string>> chain(int length, bool downward) {
  SheetCells cells;
  for (int i = 1; i <= length; ++i) {
    const int source = downward ? i - 1 : i + 1;
    const bool first = downward ? i == 1 : i == length;
    cells.emplace_back("A" + std::to_string(i), first ? "1" : "=A" + std::to_string(source) + "+1");
  }
  return cells;
}

TEST(Evaluator, LongReferenceChainsInEitherDirection) {
  constexpr int kLength = 100'000;
  EvalSheet down(chain(kLength, true));
  EXPECT_EQ(down.value("A100000"), CellValue{double{kLength}});
  EvalSheet up(chain(kLength, false));
  EXPECT_EQ(up.value("A1"), CellValue{double{kLength}});

  // Across a row, right to left: every column holds a formula.
  SheetCells across;
  // Column 4'999 holds 1 and every column to its left adds 1 to its right neighbour, so A1 counts
  // all 5'000 columns.
  for (std::uint32_t col = 0; col < 5'000; ++col) {
    across.emplace_back(model::cell_a1_name(col, 0), col == 4'999 ? "1" : "=" + model::cell_a1_name(col + 1, 0) + "*1+1");
  }
  EvalSheet row(across);
  EXPECT_EQ(row.value("A1"), CellValue{5'000.0});
}

TEST(Evaluator, LongReferenceLoopGivesErrorWithoutExhaustingTheStack) {
  constexpr int kLength = 5'000;
  SheetCells cells = chain(kLength, true);
  // A1 now reads A5000, so all 5'000 cells form one loop, and the test expects #ERROR! in every
  // one of them.
  cells[0].second = "=A" + std::to_string(kLength) + "+1";  // close the loop
  EvalSheet sheet(cells);
  for (const auto& [name, raw] : cells) {
    const CellValue value = sheet.value(name);
    ASSERT_EQ(value, CellValue{FormulaError::Error}) << name;
  }
}

// A running balance read back through a lookup over its own column: B{r} takes the balance of the row
// before it through INDEX (or VLOOKUP on the row numbers in A) and adds C{r} = 1. Downward the balance
// starts at row 1, upward at the last row; either way row r holds how many rows it has summed.
SheetCells ledger(int rows, bool vlookup, bool downward) {
  const std::string last = std::to_string(rows);
  SheetCells cells;
  for (int r = 1; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    // Column A holds each row's number, so the key is the number of the neighbouring row. INDEX
    // then picks that row of column B, and an exact VLOOKUP finds it in A and returns its B.
    const std::string key = "A" + n + (downward ? "-1" : "+1");
    const std::string before = vlookup ? "VLOOKUP(" + key + ",A$1:B$" + last + ",2,0)" : "INDEX(B$1:B$" + last + "," + key + ")";
    cells.emplace_back("A" + n, n);
    // The starting row takes only its own C, which is 1. Every other row adds 1 to its neighbour's
    // balance.
    cells.emplace_back("B" + n, r == (downward ? 1 : rows) ? "=C" + n : "=" + before + "+C" + n);
    cells.emplace_back("C" + n, "1");
  }
  return cells;
}

TEST(Evaluator, RunningBalanceThroughItsOwnColumnIsNotCutOffByTheOrder) {
  for (const int rows : {300, 100'000}) {
    for (const bool vlookup : {false, true}) {
      for (const bool downward : {true, false}) {
        SCOPED_TRACE(std::to_string(rows) + (vlookup ? " VLOOKUP" : " INDEX") + (downward ? " down" : " up"));
        EvalSheet sheet(ledger(rows, vlookup, downward));
        for (int r = 1; r <= rows; ++r) {
          // With 300 rows going upward, B1 has summed all 300 rows and B300 only 1.
          const double summed = downward ? r : rows - r + 1;
          ASSERT_EQ(sheet.value("B" + std::to_string(r)), CellValue{summed}) << "row " << r;
        }
      }
    }
  }
}

// 16'000 terms sum to 16'000. A hundred minus signs, an even count, leave 1. 16'000 nested
// parentheses give #ERROR!.
TEST(Evaluator, LongSumsAndDeepNesting) {
  std::string sum = "=1";
  for (int i = 1; i < 16'000; ++i) {
    sum += "+1";
  }
  EXPECT_EQ(formula_value(sum), CellValue{16'000.0});
  std::string negations = "=" + std::string(100, '-') + "1";
  EXPECT_EQ(formula_value(negations), CellValue{1.0});
  EXPECT_EQ(formula_value("=" + std::string(16'000, '(') + "1" + std::string(16'000, ')')),
            CellValue{FormulaError::Error});
}

// "€" takes three bytes in UTF-8, so substr(3) drops exactly one character and A2 has 16'383.
// A1&A1 would hold 32'768 characters and gives #VALUE!, while A1&A2 reaches the cap exactly.
TEST(Evaluator, JoinedTextIsCappedInCharacters) {
  std::string euros;
  for (int i = 0; i < 16'384; ++i) {
    euros += "€";
  }
  const SheetCells sheet = {{"A1", euros}, {"A2", euros.substr(3)}};
  EXPECT_EQ(formula_value("=A1&A1", sheet), CellValue{FormulaError::Value});
  const CellValue joined = formula_value("=A1&A2", sheet);  // 32,767 characters, 98,301 bytes
  ASSERT_TRUE(std::holds_alternative<std::string>(joined));
  EXPECT_EQ(model::utf8_length(std::get<std::string>(joined)), kMaxTextLength);
}

// A context over a sheet given as A1 pairs, with the inputs kept alive.
struct ContextSheet {
  // inputs is declared before list, so it is filled in the initializer list before the body copies
  // each entry into list.
  explicit ContextSheet(const SheetCells& cells) : inputs(testing::sheet_inputs(cells)) {
    for (const auto& [ref, raw] : inputs) {
      list.push_back(CellInput{ref, raw});
    }
  }
  std::map<model::CellRef, std::string> inputs;
  std::vector<CellInput> list;
};

// The reversed range D4:B2 is normalized to B2:D4, which has 9 positions counted row by row.
// for_each visits only cells with input, A3 and E9 lying outside: B2 at 0, D2 at 2, C3 at 4 (B2+1
// = 2), and B4's empty input at 6. at() gives Empty for a position without input, including one
// past size.
TEST(Evaluator, ArgumentValuesStreamPopulatedCellsInRowMajorOrder) {
  ContextSheet sheet({{"B2", "1"}, {"D2", "x"}, {"C3", "=B2+1"}, {"A3", "9"}, {"B4", ""}, {"E9", "5"}});
  EvalContext ctx(sheet.list, testing::fixed_clock());
  ParseResult range = parse_formula("D4:B2");
  ASSERT_TRUE(range.has_value());
  const ArgumentValues values = eval_argument_values(ctx, *range);
  EXPECT_EQ(values.size(), 9u);
  ASSERT_TRUE(values.range().has_value());
  EXPECT_EQ(*values.range(), (model::CellRange{1, 1, 3, 3}));
  std::vector<std::pair<std::uint64_t, CellValue>> seen;
  values.for_each([&](std::uint64_t position, const CellValue& value) { seen.emplace_back(position, value); });
  const std::vector<std::pair<std::uint64_t, CellValue>> expected = {
      {0, 1.0}, {2, text("x")}, {4, 2.0}, {6, Empty{}}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(values.at(4), CellValue{2.0});
  EXPECT_EQ(values.at(5), CellValue{Empty{}});
  EXPECT_EQ(values.at(99), CellValue{Empty{}});

  int visits = 0;
  // A callback that returns bool stops the walk when it returns false, here on the second visit. A
  // void callback, as above, visits every cell.
  values.for_each([&](std::uint64_t, const CellValue&) { return ++visits < 2; });
  EXPECT_EQ(visits, 2);

  // An expression that is no reference yields one value at position 0 and no range: A3*2 = 18.
  ParseResult single = parse_formula("A3*2");
  const ArgumentValues one = eval_argument_values(ctx, *single);
  EXPECT_EQ(one.size(), 1u);
  EXPECT_FALSE(one.range().has_value());
  seen.clear();
  one.for_each([&](std::uint64_t position, const CellValue& value) { seen.emplace_back(position, value); });
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, CellValue>>{{0, 18.0}}));
}

TEST(Evaluator, WholeGridRangeCostsWhatIsPopulated) {
  SheetCells cells;
  for (int i = 0; i < 1'000; ++i) {
    // Columns are multiples of 400 below 16'000 and rows are multiples of 997 below 1'000'000, so
    // all 1'000 cells are distinct and lie inside the whole-grid range.
    cells.emplace_back(model::cell_a1_name(static_cast<std::uint32_t>(i % 40) * 400, static_cast<std::uint32_t>(i) * 997),
                       std::to_string(i));
  }
  ContextSheet sheet(cells);
  EvalContext ctx(sheet.list, testing::fixed_clock());
  const ArgumentValues values = eval_argument_values(ctx, *parse_formula("A1:XFD1048576"));
  EXPECT_EQ(values.size(), std::uint64_t{16'384} * 1'048'576);
  std::uint64_t count = 0;
  std::uint64_t last = 0;
  double total = 0;
  values.for_each([&](std::uint64_t position, const CellValue& value) {
    EXPECT_TRUE(count == 0 || position > last);
    last = position;
    ++count;
    total += std::get<double>(value);
  });
  EXPECT_EQ(count, 1'000u);
  // The cells hold 0 through 999, whose sum is 999 * 1'000 / 2 = 499'500.
  EXPECT_EQ(total, 999.0 * 1'000 / 2);
  EXPECT_EQ(values.at(values.size() - 1), CellValue{Empty{}});
}

// Running total of the bytes that the advice hook reports; count_advice is installed as that hook
// below.
std::size_t g_advised_bytes = 0;
void count_advice(const void*, std::size_t bytes) { g_advised_bytes += bytes; }

TEST(Evaluator, LargeArraysGetTheAdviceThatWasSet) {
  SheetCells small = chain(10, true);
  std::vector<CellInput> large;
  for (std::uint32_t row = 0; row < 200'000; ++row) {
    large.push_back(CellInput{{0, row}, "1"});
  }
  // Evaluated before any hook is set, so the count must stay zero.
  evaluate_sheet(large, testing::fixed_clock());
  EXPECT_EQ(g_advised_bytes, 0u);  // none set
  set_large_array_advice(&count_advice);
  EvalSheet few(small);
  EXPECT_EQ(g_advised_bytes, 0u);  // nothing large
  const CellValues values = evaluate_sheet(large, testing::fixed_clock());
  // The hook is cleared before the checks, so evaluations in other tests do not add to the
  // counter.
  set_large_array_advice(nullptr);
  EXPECT_GE(g_advised_bytes, large.size() * sizeof(CellInput));
  EXPECT_EQ(values.at({0, 199'999}), CellValue{1.0});
}

// memo<T> hands back the same object for each type within one context, so the two increments read
// back as 2. A type not asked for before starts default-constructed. Outside a cell, current_cell
// is empty.
TEST(Evaluator, ContextCarriesClockCurrentCellAndMemo) {
  ContextSheet sheet(SheetCells{{"A1", "1"}});
  EvalContext ctx(sheet.list, testing::fixed_clock());
  EXPECT_EQ(ctx.now(), testing::fixed_clock());
  EXPECT_FALSE(ctx.current_cell().has_value());
  struct Counter {
    int hits = 0;
  };
  ++ctx.memo<Counter>().hits;
  ++ctx.memo<Counter>().hits;
  EXPECT_EQ(ctx.memo<Counter>().hits, 2);
  EXPECT_TRUE(ctx.memo<std::vector<int>>().empty());
}

TEST(Evaluator, ReferenceBoundsOrderCorners) {
  // Corners are ordered into {c0, r0, c1, r1}, so C5:A1 becomes {0, 0, 2, 4}. $ marks do not
  // change the bounds, and an expression that is no reference has none.
  EXPECT_EQ(reference_bounds(*parse_formula("C5:A1")), (model::CellRange{0, 0, 2, 4}));
  EXPECT_EQ(reference_bounds(*parse_formula("$B$2")), (model::CellRange{1, 1, 1, 1}));
  EXPECT_FALSE(reference_bounds(*parse_formula("1+A1")).has_value());
}

TEST(Evaluator, ChangedCellsFindTheFirstChangeInARange) {
  // Rows of column B added out of order, touching, overlapping and repeated: runs put together.
  ChangedCells changed;
  // Rows 2–4, 7–10, 20 and 30 of column B end up marked, together with A6.
  for (const std::uint32_t row : {7u, 8u, 9u, 3u, 4u, 20u, 8u, 10u, 30u, 2u}) changed.add({1, row});
  changed.add({0, 5});
  struct Case {
    model::CellRange range;
    std::optional<std::uint64_t> first;
  };
  const Case cases[] = {
      {{1, 0, 1, 100}, 2},                  // B1:B101 from B3
      {{1, 5, 1, 100}, 2},                  // B6:B101: B8 (7 - 5)
      {{1, 11, 1, 19}, std::nullopt},       // between the runs
      {{1, 11, 1, 25}, 9},                  // B21
      {{0, 0, 1, 100}, 5},                  // A1:B101: B3 at row 2, position 2 * 2 + 1
      {{0, 5, 0, 5}, 0},                    // A6 alone
      {{2, 0, 5, 100}, std::nullopt},       // no column changed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(changed.first_in(c.range), c.first) << c.range.c0 << "," << c.range.r0;
  }
  // After clear, no range finds a change.
  changed.clear();
  EXPECT_TRUE(changed.empty());
  EXPECT_EQ(changed.first_in({0, 0, 1, 100}), std::nullopt);
}

}  // namespace
}  // namespace sheets::formula
