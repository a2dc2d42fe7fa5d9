// The kept evaluation of a sheet against the plain one: after every change the values and their texts
// equal those of a fresh evaluation of the same inputs at the same instant, exactly.
#include "formula/sheet_evaluation.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eval_fixture.h"
#include "formula/conversions.h"
#include "formula/eval_state.h"
#include "formula/lookup_readers.h"
#include "formula/references.h"
#include "model/cell_ref.h"
#include "model/line_change.h"
#include "support/thread.h"

namespace sheets::formula {
namespace {

using model::CellRef;
using model::CellValue;
using testing::fixed_clock;
using Inputs = std::map<CellRef, std::string>;

bool same_value(const CellValue& a, const CellValue& b) {
  const auto* x = std::get_if<double>(&a);
  const auto* y = std::get_if<double>(&b);
  if (x != nullptr && y != nullptr) {
    return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*y);
  }
  return a == b;
}

// Empty when the kept values equal a fresh evaluation, else what differs first.
std::string difference(const SheetEvaluation& kept, const Inputs& inputs, EvalClock::time_point now) {
  const CellValues fresh = evaluate_sheet(inputs, now);
  const auto values = kept.values();
  if (values.size() != fresh.size()) {
    return "cell count " + std::to_string(values.size()) + " instead of " + std::to_string(fresh.size());
  }
  std::size_t i = 0;
  for (const auto& [ref, value] : fresh) {
    const auto& [kept_ref, kept_value] = values[i++];
    const std::string name = model::cell_a1_name(ref.col, ref.row);
    if (kept_ref != ref) {
      return "cell " + model::cell_a1_name(kept_ref.col, kept_ref.row) + " instead of " + name;
    }
    if (!same_value(kept_value, value) || value_display_text(kept_value) != value_display_text(value)) {
      return name + " (" + inputs.at(ref) + ") is " + value_display_text(kept_value) + " instead of " +
             value_display_text(value);
    }
  }
  return {};
}

// One typed cell and how many cells its update must compute.
struct Edit {
  const char* what;
  CellRef cell;
  std::string raw;  // empty: the cell is cleared
  std::size_t computed;
};

// Types `edit` into both the inputs and the kept evaluation.
void type_edit(SheetEvaluation& kept, Inputs& inputs, const Edit& edit, EvalClock::time_point now) {
  if (edit.raw.empty()) {
    inputs.erase(edit.cell);
  } else {
    inputs[edit.cell] = edit.raw;
  }
  kept.update(std::vector<CellChange>{{edit.cell, edit.raw}}, now);
}

std::string describe(const Inputs& inputs) {
  std::string out;
  for (const auto& [ref, raw] : inputs) {
    out += model::cell_a1_name(ref.col, ref.row) + ": " + raw + "\n";
  }
  return out;
}

// Random sheets of a few columns and rows, where references often meet populated cells and loops.
class SheetGenerator {
 public:
  static constexpr std::uint32_t kColumns = 5;
  static constexpr std::uint32_t kRows = 10;

  // Some sheets have a cell far below the others, which makes them sparse, and some leave their first
  // rows empty, so that cells also appear above the first populated row.
  explicit SheetGenerator(std::uint32_t seed) : rng_(seed), sparse_(seed % 3 == 0), empty_top_(seed % 4 == 1) {}
  // Sheets where formulas are mostly lookups of every kind over tables of few distinct keys, so that
  // table edits meet keys that lookups search for.
  SheetGenerator(std::uint32_t seed, bool lookups) : SheetGenerator(seed) { lookups_ = lookups; }

  std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }
  bool chance(std::uint32_t percent) { return below(100) < percent; }

  std::string ref() {
    // Now and then one row or column past the grid, which the insertions also reach.
    std::string name = model::cell_a1_name(below(kColumns + 1), below(kRows + 1));
    return chance(10) ? "$" + name : name;
  }
  std::string range() {
    const std::uint32_t c0 = below(kColumns);
    const std::uint32_t r0 = below(kRows);
    return model::cell_a1_name(c0, r0) + ":" + model::cell_a1_name(c0 + below(2), r0 + below(kRows - r0 + 1));
  }

  std::string lookup(int depth) {
    const std::string key = chance(70) ? ref() : expr(depth - 1);
    const std::string n = std::to_string(1 + below(2));
    switch (below(6)) {
      case 0:
        return "VLOOKUP(" + key + "," + range() + "," + n + ",FALSE)";
      case 1:
        return "VLOOKUP(" + key + "," + range() + "," + n + (chance(50) ? ",TRUE)" : ")");
      case 2:
        return "HLOOKUP(" + key + "," + range() + "," + n + "," + (chance(50) ? "0" : "1") + ")";
      case 3:
        return "MATCH(" + key + "," + range() + "," + std::to_string(static_cast<int>(below(3)) - 1) + ")";
      case 4:
        return "INDEX(" + range() + ",MATCH(" + key + "," + range() + ",0))";
      default:
        return "VLOOKUP(" + lookup(depth - 1) + "," + range() + "," + n + ",0)&" + ref();
    }
  }

  std::string expr(int depth) {
    if (lookups_ && depth > 0 && chance(50)) {
      return lookup(depth);
    }
    const std::uint32_t pick = below(depth <= 0 ? 3 : 26);
    switch (pick) {
      case 0:
        return std::to_string(static_cast<int>(below(7)) - 2);
      case 1:
        return "\"" + std::string(1 + below(3), static_cast<char>('a' + below(3))) + "\"";
      case 2:
      case 3:
      case 4:
        return ref();
      case 5:
        return expr(depth - 1) + "+" + expr(depth - 1);
      case 6:
        return expr(depth - 1) + "*" + expr(depth - 1) + "-0.1";
      case 7:
        return expr(depth - 1) + "/" + expr(depth - 1);
      case 8:
        return expr(depth - 1) + "&" + expr(depth - 1);
      case 9:
        return "SUM(" + range() + ")";
      case 10:
        return "COUNTIF(" + range() + ",\">1\")";
      case 11:
        return "AVERAGE(" + range() + ")";
      case 12:
        return "MAX(" + range() + ")+COUNT(" + range() + ")";
      case 13:
        return "VLOOKUP(" + expr(depth - 1) + "," + range() + "," + std::to_string(1 + below(2)) + ",FALSE)";
      case 14:
        return "INDEX(" + range() + "," + expr(depth - 1) + ")";
      case 15:
        return "MATCH(" + expr(depth - 1) + "," + range() + ",0)";
      case 16:
        return "CONCATENATE(" + expr(depth - 1) + ",\"-\"," + expr(depth - 1) + ")";
      case 17:
        return "LEFT(" + expr(depth - 1) + ",2)";
      case 18:
        return "LEN(" + expr(depth - 1) + ")";
      case 19:
        return "UPPER(" + expr(depth - 1) + ")";
      case 20:
      case 21:
        return "IF(" + expr(depth - 1) + ">" + expr(depth - 1) + "," + expr(depth - 1) + "," + expr(depth - 1) + ")";
      case 22:
        return "IFERROR(" + expr(depth - 1) + "," + expr(depth - 1) + ")";
      case 23:
        return chance(50) ? "TODAY()" : "NOW()*0+" + expr(depth - 1);
      case 24:
        return "SUMIF(" + range() + ",\">0\")";
      default:
        return "CHOOSE(" + std::to_string(1 + below(2)) + "," + expr(depth - 1) + "," + expr(depth - 1) + ")";
    }
  }

  std::string content() {
    const std::uint32_t pick = below(100);
    if (lookups_ && pick < 50) {
      static const char* const kKeys[] = {"1", "2", "3", "b", "B", "TRUE", "2.0", "-0"};
      return kKeys[below(8)];
    }
    if (pick < 30) {
      return std::to_string(static_cast<int>(below(9)) - 3) + (chance(20) ? ".5" : "");
    }
    if (pick < 42) {
      static const char* const kTexts[] = {"ab", "b", "TRUE", "x y", "3a"};
      return kTexts[below(5)];
    }
    return "=" + expr(2);
  }

  Inputs sheet() {
    Inputs inputs;
    for (std::uint32_t row = empty_top_ ? 3 : 0; row < kRows; ++row) {
      for (std::uint32_t col = 0; col < kColumns; ++col) {
        if (chance(60)) {
          inputs[CellRef{col, row}] = content();
        }
      }
    }
    if (sparse_) {
      inputs[CellRef{1, kFarRow + 1}] = "5";
    }
    return inputs;
  }

  CellRef cell() {
    if (sparse_ && chance(10)) {
      return CellRef{below(3), kFarRow + below(3)};
    }
    return CellRef{below(kColumns + 1), below(kRows + 1)};
  }

 private:
  static constexpr std::uint32_t kFarRow = 700'000;
  std::mt19937 rng_;
  bool sparse_;
  bool empty_top_;
  bool lookups_ = false;
};

// The inputs after inserting or deleting a row or column, as the document's rewrite does it.
Inputs shift_lines(const Inputs& inputs, bool rows, bool insert, std::uint32_t at) {
  Inputs out;
  for (const auto& [ref, raw] : inputs) {
    CellRef moved = ref;
    std::uint32_t& c = rows ? moved.row : moved.col;
    if (!insert && c == at) {
      continue;
    }
    if (insert ? c >= at : c > at) {
      c = insert ? c + 1 : c - 1;
    }
    std::string text = raw;
    if (!raw.empty() && raw.front() == '=') {
      text = rows ? (insert ? rewrite_formula_for_insert_row(raw, at) : rewrite_formula_for_delete_row(raw, at))
                  : (insert ? rewrite_formula_for_insert_column(raw, at) : rewrite_formula_for_delete_column(raw, at));
    }
    out[moved] = std::move(text);
  }
  return out;
}

std::vector<CellChange> changes_between(const Inputs& before, const Inputs& after) {
  std::vector<CellChange> changes;
  for (const auto& [ref, raw] : before) {
    if (!after.contains(ref)) {
      changes.push_back(CellChange{ref, ""});
    }
  }
  for (const auto& [ref, raw] : after) {
    const auto it = before.find(ref);
    if (it == before.end() || it->second != raw) {
      changes.push_back(CellChange{ref, raw});
    }
  }
  return changes;
}

// Random sheets of the generator's kind edited at random, each edit compared with a fresh evaluation;
// tells how many edits were evaluated in part.
// With `copies`, the kept evaluation is now and then replaced by a copy of it taken at a later instant,
// which the edits after it then update. With `moves`, a row or column change is read as the application
// reads a sheet whose cells moved: a new evaluation of the moved inputs that takes the kept one's values.
std::size_t check_random_edits(std::uint32_t seeds, int edits, bool lookups, bool copies = false, bool moves = false) {
  std::size_t partial = 0;
  for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
    SheetGenerator gen(seed, lookups);
    Inputs inputs = gen.sheet();
    auto now = fixed_clock();
    SheetEvaluation first;
    first.reset(inputs, now);
    SheetEvaluation kept = std::move(first);  // the evaluation moves with what the application keeps
    std::string diff = difference(kept, inputs, now);
    EXPECT_EQ(diff, "") << "seed " << seed << " after the first evaluation\n" << describe(inputs);
    if (!diff.empty()) {
      return partial;
    }
    for (int step = 0; step < edits; ++step) {
      if (gen.chance(30)) {
        now += std::chrono::hours(gen.below(60));
      }
      if (copies && gen.chance(30)) {
        SheetEvaluation copy;
        copy.reset_from(kept, now);
        diff = difference(copy, inputs, now);
        EXPECT_EQ(diff, "") << "seed " << seed << ", copy before edit " << step << "\n" << describe(inputs);
        if (!diff.empty()) {
          return partial;
        }
        kept = std::move(copy);
      }
      Inputs next = inputs;
      std::optional<model::LineChange> moved;
      const std::uint32_t pick = gen.below(100);
      if (pick < 55) {
        next[gen.cell()] = gen.content();
      } else if (pick < 70) {
        next.erase(gen.cell());
      } else if (pick < 78) {
        // Several cells at once, one of them twice.
        const CellRef twice = gen.cell();
        next[twice] = gen.content();
        next[gen.cell()] = gen.content();
        next[twice] = gen.content();
      } else if (pick < 95) {
        const bool rows = gen.chance(50);
        const bool insert = gen.chance(50);
        const std::uint32_t at = gen.below(rows ? SheetGenerator::kRows : SheetGenerator::kColumns);
        next = shift_lines(inputs, rows, insert, at);
        if (moves) moved = model::LineChange{rows ? model::LineChange::Axis::Row : model::LineChange::Axis::Column, insert, at};
      }  // else: nothing typed, only the clock may have moved
      std::vector<CellChange> changes = changes_between(inputs, next);
      inputs = std::move(next);
      if (moved) {
        std::vector<CellInput> read;
        for (const auto& [ref, raw] : inputs) read.push_back(CellInput{ref, raw});
        SheetEvaluation shifted;
        shifted.reset_moved(std::move(read), kept, *moved, now);
        kept = std::move(shifted);
      } else {
        kept.update(changes, now);
        partial += kept.last_report().whole ? 0 : 1;
      }
      diff = difference(kept, inputs, now);
      EXPECT_EQ(diff, "") << "seed " << seed << ", edit " << step << "\n" << describe(inputs);
      if (!diff.empty()) {
        return partial;
      }
    }
  }
  return partial;
}

TEST(SheetEvaluationTest, RandomEditsGiveWhatAFreshEvaluationGives) {
  constexpr std::uint32_t kSeeds = 300;
  constexpr int kEdits = 20;
  const std::size_t partial = check_random_edits(kSeeds, kEdits, false);
  // Most edits are to be evaluated in part; a sheet with a loop is evaluated whole.
  EXPECT_GT(partial, std::size_t{kSeeds} * kEdits / 4);
}

TEST(SheetEvaluationTest, RandomLookupTableEditsGiveWhatAFreshEvaluationGives) {
  constexpr std::uint32_t kSeeds = 300;
  constexpr int kEdits = 20;
  const std::size_t partial = check_random_edits(kSeeds, kEdits, true);
  EXPECT_GT(partial, std::size_t{kSeeds} * kEdits / 4);
}

TEST(SheetEvaluationTest, CopiesTakenBetweenEditsGoOnAsTheirSourceWould) {
  constexpr std::uint32_t kSeeds = 100;
  constexpr int kEdits = 20;
  for (const bool lookups : {false, true}) {
    SCOPED_TRACE(lookups ? "lookups" : "mixed");
    EXPECT_GT(check_random_edits(kSeeds, kEdits, lookups, true), std::size_t{kSeeds} * kEdits / 4);
  }
}

TEST(SheetEvaluationTest, SheetsReadAfterTheirCellsMovedTakeTheValuesTheChangeLeaves) {
  constexpr std::uint32_t kSeeds = 150;
  constexpr int kEdits = 20;
  for (const bool lookups : {false, true}) {
    SCOPED_TRACE(lookups ? "lookups" : "mixed");
    EXPECT_GT(check_random_edits(kSeeds, kEdits, lookups, false, true), std::size_t{kSeeds} * kEdits / 8);
  }
}

TEST(SheetEvaluationTest, ComputesOnlyWhatTheChangeReaches) {
  // A running sum of 3,000 rows beside a chain of 3,000 cells, longer than the evaluator's nesting.
  Inputs inputs;
  constexpr std::uint32_t kRows = 3000;
  for (std::uint32_t row = 0; row < kRows; ++row) {
    const std::string n = std::to_string(row + 1);
    inputs[CellRef{0, row}] = n;
    inputs[CellRef{1, row}] = "=SUM(A$1:A" + n + ")";
    inputs[CellRef{2, row}] = row == 0 ? "=A1" : "=C" + std::to_string(row) + "+1";
  }
  const auto now = fixed_clock();
  SheetEvaluation kept;
  kept.reset(inputs, now);
  EXPECT_TRUE(kept.last_report().whole);

  struct Case {
    CellRef cell;
    std::string raw;
    std::size_t computed;
  };
  const std::vector<Case> cases = {
      {CellRef{0, 2999}, "7", 2},            // A3000 and the last sum
      {CellRef{0, 1999}, "-4.25", 1 + 1001},  // A2000 and the sums from row 2000 on
      {CellRef{0, 0}, "2", 1 + kRows + kRows},  // A1: every sum and the whole chain
      {CellRef{2, 1499}, "=C1499*2", 1501},     // a chain cell rewritten, and the chain below it
      {CellRef{3, 0}, "x", 1},                  // a new cell nothing reads
  };
  for (const Case& c : cases) {
    inputs[c.cell] = c.raw;
    kept.update(std::vector<CellChange>{{c.cell, c.raw}}, now);
    EXPECT_FALSE(kept.last_report().whole) << c.raw;
    EXPECT_EQ(kept.last_report().computed, c.computed) << c.raw;
    EXPECT_EQ(difference(kept, inputs, now), "") << c.raw;
  }
}

// A sheet of more formulas than one part holds, read in parts at once as the program reads it: the values
// and the readers of every cell are those of a reading in order, so a change still reaches every dependent.
TEST(SheetEvaluationTest, FormulasReadInPartsAtOnceKeepWhatAReadingInOrderKeeps) {
  Inputs inputs;
  constexpr std::uint32_t kRows = 20'000;
  for (std::uint32_t row = 0; row < kRows; ++row) {
    const std::string n = std::to_string(row + 1);
    inputs[CellRef{0, row}] = n;
    inputs[CellRef{1, row}] = row % 2 == 0 ? "=A" + n + "*2+B" + std::to_string(row + 2) : "=SUM(A$1:A" + n + ")";
  }
  const auto now = fixed_clock();
  SheetEvaluation kept;
  set_parts_runner(&support::run_parts);
  kept.reset(inputs, now);
  set_parts_runner(nullptr);
  EXPECT_EQ(difference(kept, inputs, now), "");
  inputs[CellRef{0, 0}] = "-3";
  kept.update(std::vector<CellChange>{{CellRef{0, 0}, "-3"}}, now);
  EXPECT_EQ(kept.last_report().computed, std::size_t{1} + kRows);
  EXPECT_EQ(difference(kept, inputs, now), "");
}

// Columns of running sums long enough for their running sums to be read in parts at once, with a parts
// runner and without: each sum equals adding the summed cells up to its row in reading order, one at a
// time from -0 (decimals whose sum depends on the order, truth values, texts), or the first error met.
// The columns hold a formula reading the edited cell, computed only when a sum reaches it, and an error.
TEST(SheetEvaluationTest, LongRunningSumsEqualAddingInOrder) {
  constexpr std::uint32_t kRows = 2 * kLightCellsPerPart + 1000;
  constexpr std::uint32_t kFormulaRow = kRows / 2;
  constexpr std::uint32_t kErrorRow = kRows / 4 * 3;
  static const char* const kCycle[] = {"0.1", "1E+15", "-0.3", "TRUE", "word", "0.7", "1E-3"};
  struct Case {
    const char* what;
    std::uint32_t width;  // the summed columns, A or A:B; the sums in the next column
    std::vector<Edit> edits;
  };
  const std::vector<Case> cases = {
      {"one column",
       1,
       {{"a number under the first", CellRef{0, 1}, "2.5", 0},
        {"the first, read by a formula", CellRef{0, 0}, "-4", 0},
        {"the error replaced", CellRef{0, kErrorRow}, "4", 0},
        {"a text", CellRef{0, 9}, "x", 0},
        {"the first cleared", CellRef{0, 0}, "", 0}}},
      {"two columns",
       2,
       {{"a number in the second column", CellRef{1, 3}, "0.2", 0},
        {"the first, read by a formula", CellRef{0, 0}, "7", 0},
        {"the error replaced", CellRef{1, kErrorRow}, "TRUE", 0}}},
  };
  const auto now = fixed_clock();
  for (const Case& c : cases) {
    for (const bool runner : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (runner ? ", with a parts runner" : ", parts one after another"));
      Inputs inputs;
      for (std::uint32_t row = 0; row < kRows; ++row) {
        for (std::uint32_t col = 0; col < c.width; ++col) inputs[CellRef{col, row}] = kCycle[(row + col) % 7];
        const std::string last = model::cell_a1_name(c.width - 1, row);
        inputs[CellRef{c.width, row}] = "=SUM($A$1:" + last + ")";
      }
      inputs[CellRef{0, kFormulaRow}] = "=A1*3";
      inputs[CellRef{c.width - 1, kErrorRow}] = "=NA()";
      // Empty when every sum equals the summed cells added in order, else the first that does not.
      const auto check = [&](const SheetEvaluation& kept) -> std::string {
        CellValue total = -0.0;
        for (std::uint32_t row = 0; row < kRows; ++row) {
          for (std::uint32_t col = 0; col < c.width; ++col) {
            const CellValue* value = kept.find(CellRef{col, row});
            if (value == nullptr || std::holds_alternative<model::FormulaError>(total)) continue;
            if (std::holds_alternative<model::FormulaError>(*value)) {
              total = *value;
            } else if (const auto* number = std::get_if<double>(value)) {
              total = std::get<double>(total) + *number;
            } else if (const auto* truth = std::get_if<bool>(value)) {
              total = std::get<double>(total) + (*truth ? 1.0 : 0.0);
            }
          }
          const CellValue* sum = kept.find(CellRef{c.width, row});
          if (sum == nullptr || !same_value(*sum, total)) {
            return model::cell_a1_name(c.width, row) + " is " + (sum ? value_display_text(*sum) : "nothing") +
                   " instead of " + value_display_text(total);
          }
        }
        return {};
      };
      if (runner) set_parts_runner(&support::run_parts);
      SheetEvaluation kept;
      kept.reset(inputs, now);
      EXPECT_EQ(check(kept), "");
      for (const Edit& edit : c.edits) {
        type_edit(kept, inputs, edit, now);
        EXPECT_EQ(check(kept), "") << edit.what;
      }
      set_parts_runner(nullptr);
    }
  }
}

// Fresh room of a large array is touched in parts at once before it is filled: the items already held
// stay as they were, whether the array grows with a parts runner or without one.
TEST(SheetEvaluationTest, LargeRoomTouchedInPartsKeepsTheItemsHeld) {
  for (const bool runner : {false, true}) {
    std::vector<std::uint64_t> items;
    for (std::uint64_t i = 0; i < 1000; ++i) items.push_back(i * 7 + 1);
    if (runner) set_parts_runner(&support::run_parts);
    reserve_large(items, std::size_t{1} << 20);  // 8 MiB: large enough to be touched
    set_parts_runner(nullptr);
    ASSERT_GE(items.capacity(), std::size_t{1} << 20) << runner;
    ASSERT_EQ(items.size(), 1000u) << runner;
    for (std::uint64_t i = 0; i < 1000; ++i) ASSERT_EQ(items[i], i * 7 + 1) << runner << " at " << i;
  }
}

// A list handed over, with the room a kept evaluation takes or without: what work beside the evaluation
// is shown is the kept list (in reading order, each cell once, no empty input, viewing texts the
// evaluation owns), taken in place when it has the room; the texts it came with may go at once.
TEST(SheetEvaluationTest, AHandedListIsKeptInReadingOrderWithItsOwnTexts) {
  for (const bool roomy : {true, false}) {
    SCOPED_TRACE(roomy ? "with room" : "without room");
    auto texts = std::make_unique<std::vector<std::string>>(
        std::vector<std::string>{"=A2*2", "", "7", "=SUM(A1:A2)", "first", "second"});
    std::vector<CellInput> list = roomy ? input_buffer(kept_room(6)) : std::vector<CellInput>();
    const std::vector<CellRef> refs{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {2, 0}};
    for (std::size_t i : {3u, 2u, 1u, 0u, 4u, 5u}) list.push_back(CellInput{refs[i], (*texts)[i]});
    const CellInput* const handed = list.data();
    std::vector<CellInput> shown;
    const auto now = fixed_clock();
    SheetEvaluation kept;
    kept.reset(std::move(list), now, [&](std::span<const CellInput> inputs) {
      EXPECT_EQ(inputs.data() == handed, roomy);
      shown.assign(inputs.begin(), inputs.end());
    });
    texts.reset();
    const std::vector<std::pair<CellRef, std::string>> in_order{
        {{0, 0}, "=A2*2"}, {{2, 0}, "first"}, {{0, 1}, "7"}, {{1, 1}, "=SUM(A1:A2)"}};
    ASSERT_EQ(shown.size(), in_order.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].ref, in_order[i].first);
      EXPECT_EQ(shown[i].raw, in_order[i].second);
      EXPECT_EQ(shown[i].raw.data(), kept.inputs()[i].raw.data());
    }
    EXPECT_EQ(difference(kept, Inputs(in_order.begin(), in_order.end()), now), "");
  }
}

TEST(SheetEvaluationTest, ATableChangeComputesOnlyTheLookupsItCanChange) {
  // Keys 1..5 in A1:A20 (each four times) with values in B; 70 exact lookups in D of keys 1..7 (each
  // ten times) written in C; an approximate lookup in F1 (computed again only for changes around its
  // key) and an exact MATCH in G1.
  Inputs inputs;
  for (std::uint32_t row = 0; row < 20; ++row) {
    inputs[CellRef{0, row}] = std::to_string(row % 5 + 1);
    inputs[CellRef{1, row}] = std::to_string(row * 10);
  }
  for (std::uint32_t row = 0; row < 70; ++row) {
    const std::string n = std::to_string(row + 1);
    inputs[CellRef{2, row}] = std::to_string(row % 7 + 1);
    inputs[CellRef{3, row}] = "=VLOOKUP(C" + n + ",$A$1:$B$20,2,FALSE)";
  }
  inputs[CellRef{5, 0}] = "=VLOOKUP(2.5,A1:B20,2)";
  inputs[CellRef{6, 0}] = "=MATCH(3,$A$1:$A$20,0)";
  const auto now = fixed_clock();
  SheetEvaluation kept;
  kept.reset(inputs, now);

  const std::vector<Edit> cases = {
      {"a value of a row keyed 3", CellRef{1, 2}, "x", 1 + 10 + 1},
      {"a key from 3 to 6", CellRef{0, 2}, "6", 1 + 10 + 10 + 1 + 1},
      {"a cell beside the table", CellRef{4, 0}, "5", 1},
      {"a key 6 cleared", CellRef{0, 2}, "", 10 + 1},
      {"a key 3 typed into an empty row", CellRef{0, 20}, "3", 1},
      {"a lookup's own key", CellRef{2, 0}, "4", 1 + 1},
      {"a value of a row keyed 2, as text", CellRef{1, 1}, "2", 1 + 10 + 1},
      // Beyond the approximate lookup's key 2.5: the keys before row 20 reach 5, the first key is
      // followed by 2.
      {"a value of the last row", CellRef{1, 19}, "y", 1 + 10},
      {"the first key from 1 to 0", CellRef{0, 0}, "0", 1 + 9},  // C1 no longer asks for 1
  };
  for (const Edit& c : cases) {
    type_edit(kept, inputs, c, now);
    EXPECT_FALSE(kept.last_report().whole) << c.what;
    EXPECT_EQ(kept.last_report().computed, c.computed) << c.what;
    EXPECT_EQ(difference(kept, inputs, now), "") << c.what;
  }
}

// The lookups of an edited row are computed again on every edit and note their keys anew: the keys
// kept must follow the lookups, or every edit visits all those earlier edits noted. Exact, ascending
// and other approximate lookups, among many noted once.
TEST(SheetEvaluationTest, LookupsComputedAgainAndAgainKeepTheirKeysOnce) {
  const model::CellRange table{0, 0, 1, 99};
  constexpr std::uint32_t kReaders = 2'000;
  const auto noted = [&](std::uint32_t row) {
    const LookupMatch match = row % 3 == 0 ? LookupMatch::Exact : row % 3 == 1 ? LookupMatch::Ascending : LookupMatch::Descending;
    return LookupNote{CellRef{3, row}, table, LookupKind::Vertical, match, CellValue{static_cast<double>(row % 50)}};
  };
  LookupReaders lookups;
  std::vector<LookupNote> first;
  for (std::uint32_t row = 0; row < kReaders; ++row) {
    lookups.add(table, CellRef{3, row});
    first.push_back(noted(row));
  }
  lookups.take(first);
  const std::vector<LookupNote> again = {noted(0), noted(1), noted(2), noted(3)};
  for (int edit = 0; edit < 5'000; ++edit) lookups.take(again);
  EXPECT_LE(lookups.kept_keys(), 2 * kReaders);

  // What was kept still finds them: a row keyed 3 changing to 4 reaches the exact lookup of 3.
  std::vector<CellRef> reached;
  lookups.begin_filter();
  lookups.for_each_affected(
      CellRef{1, 7}, [](CellRef) { return std::pair(CellValue{3.0}, CellValue{4.0}); },
      [&](CellRef reader) { reached.push_back(reader); });
  EXPECT_NE(std::find(reached.begin(), reached.end(), CellRef{3, 3}), reached.end());
  EXPECT_EQ(std::find(reached.begin(), reached.end(), CellRef{3, 0}), reached.end());  // key 0
}

// Columns of running sums and other sums of one range, edited where the sums read: values of every
// kind typed and cleared in the summed column, rows inserted and deleted through it, sums rewritten.
// After every edit the values equal a fresh evaluation's.
TEST(SheetEvaluationTest, SumsOfOneRangeFollowEditsOfWhatTheyRead) {
  constexpr std::uint32_t kRows = 40;
  // Rows 1..40 of column B from a formula of the row's number as text (n) and the next row's (next).
  const auto sums = [](Inputs inputs, auto formula) {
    for (std::uint32_t row = 0; row < kRows; ++row) {
      inputs[CellRef{1, row}] = formula(std::to_string(row + 1), std::to_string(row + 2));
    }
    return inputs;
  };
  const auto numbers = [](std::uint32_t first, std::uint32_t step) {
    Inputs inputs;
    for (std::uint32_t row = first; row < kRows; row += step) {
      inputs[CellRef{0, row}] = std::to_string(row % 7) + (row % 3 == 0 ? ".25" : "");
    }
    return inputs;
  };
  const auto running = [](const std::string& n, const std::string&) { return "=SUM(A$1:A" + n + ")"; };
  Inputs mixed = numbers(0, 1);
  mixed[CellRef{0, 3}] = "x";
  mixed[CellRef{0, 5}] = "TRUE";
  mixed[CellRef{0, 9}] = "=1/0";
  mixed[CellRef{0, 12}] = "=B2";  // read by the sums below it, reading a sum above
  // A run of sums with other formulas inside it, and sums that a lookup searches or a cell reads.
  Inputs broken = sums(numbers(0, 1), running);
  broken[CellRef{1, 7}] = "=A8+1";
  broken[CellRef{1, 20}] = "=SUM(A$1:A21)*2";
  Inputs searched = sums(numbers(0, 1), running);
  searched[CellRef{2, 0}] = "=MATCH(40,B1:B40,1)";
  searched[CellRef{2, 1}] = "=VLOOKUP(30,B1:B40,1,TRUE)";
  searched[CellRef{3, 5}] = "=B30*2";
  Inputs far = sums(numbers(0, 3), running);
  far[CellRef{0, 700'000}] = "4";
  far[CellRef{2, 0}] = "=SUM(A1:A800000)";
  struct Case {
    const char* what;
    Inputs sheet;
  };
  const std::vector<Case> cases = {
      {"running sums", sums(numbers(0, 1), running)},
      {"a sparse column with a far cell", far},
      {"texts, truth values, errors and formulas in the column", sums(mixed, running)},
      {"sums from above the first populated row", sums(numbers(12, 1), running)},
      {"a run broken by other formulas", broken},
      {"sums searched by lookups and read by a cell", searched},
      {"ranges reaching past the last row",
       sums(numbers(0, 2), [](const std::string& n, const std::string&) { return "=SUM(A" + n + ":A1000)"; })},
      {"sums of their own column above them",
       sums(numbers(0, 1), [](const std::string& n, const std::string&) { return n == "1" ? "=A1" : "=SUM(B$1:B" + std::to_string(std::stoi(n) - 1) + ")+A" + n; })},
      {"windows and two-column ranges",
       sums(numbers(0, 1),
            [](const std::string& n, const std::string& next) {
              return std::stoi(n) % 2 == 0 ? "=SUM(A" + n + ":A" + next + ")" : "=SUM($A$1:C" + n + ")";
            })},
      {"sums with more than the range",
       sums(numbers(0, 1),
            [](const std::string& n, const std::string&) {
              return std::stoi(n) % 2 == 0 ? "=SUM(A$1:A" + n + ",1)" : "=SUM(A$1:A" + n + ")*2";
            })},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(7);
    const auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    static const char* const kTyped[] = {"3", "-1.5", "", "", "y", "FALSE", "=NA()", "=A1*2", "=SUM(A$1:A3)", "1E+300"};
    Inputs inputs = c.sheet;
    const auto now = fixed_clock();
    SheetEvaluation kept;
    kept.reset(inputs, now);
    for (int step = 0; step < 60; ++step) {
      Inputs next = inputs;
      const std::uint32_t pick = below(10);
      if (pick < 6) {
        const CellRef cell{below(10) < 8 ? 0U : below(3), below(kRows + 2)};
        const std::string raw = kTyped[below(10)];
        if (raw.empty()) {
          next.erase(cell);
        } else {
          next[cell] = raw;
        }
      } else if (pick < 8) {
        next = shift_lines(inputs, true, below(2) == 0, below(kRows));
      } else {
        next[CellRef{1, below(kRows)}] = "=SUM(A$" + std::to_string(1 + below(3)) + ":A" + std::to_string(1 + below(kRows)) + ")";
      }
      kept.update(changes_between(inputs, next), now);
      inputs = std::move(next);
      const std::string diff = difference(kept, inputs, now);
      ASSERT_EQ(diff, "") << c.what << ", edit " << step << "\n" << describe(inputs);
    }
  }
}

// A column of sums that nothing reads takes a change of what it sums in one pass; a formula typed
// later that reads a sum is then computed as well, and a sum that reads itself is a loop.
TEST(SheetEvaluationTest, AColumnOfSumsTakesReadersTypedLater) {
  Inputs inputs;
  for (std::uint32_t row = 0; row < 6; ++row) {
    inputs[CellRef{0, row}] = std::to_string(row + 1);
    inputs[CellRef{1, row}] = "=SUM(A$1:A" + std::to_string(row + 1) + ")";
  }
  const auto now = fixed_clock();
  SheetEvaluation kept;
  kept.reset(inputs, now);
  const std::vector<Edit> cases = {
      {"the first summed cell", CellRef{0, 0}, "10", 1 + 6},
      {"a cell reading a sum", CellRef{3, 0}, "=B4*10", 1},
      {"the first summed cell, read through the sum", CellRef{0, 0}, "20", 1 + 6 + 1},
      {"a sum of its own cell: a loop, and the sheet evaluated whole", CellRef{0, 2}, "=SUM(A$1:A3)", 6 + 6 + 1},
  };
  for (const Edit& c : cases) {
    type_edit(kept, inputs, c, now);
    EXPECT_EQ(kept.last_report().computed, c.computed) << c.what;
    EXPECT_EQ(difference(kept, inputs, now), "") << c.what;
  }
}

TEST(SheetEvaluationTest, LoopsAndTheClockFollowThePlainEvaluation) {
  Inputs inputs = {{CellRef{0, 0}, "1"}, {CellRef{1, 0}, "=A1+1"}, {CellRef{2, 0}, "=TODAY()+B1"}, {CellRef{3, 0}, "5"}};
  auto now = fixed_clock();
  SheetEvaluation kept;
  kept.reset(inputs, now);

  // The clock alone: the cell that reads it and nothing else.
  now += std::chrono::hours(30);
  kept.update({}, now);
  EXPECT_EQ(kept.last_report().computed, 1u);
  EXPECT_EQ(difference(kept, inputs, now), "");

  // A loop made and then broken: the sheet is evaluated whole while it has one.
  const std::vector<std::pair<CellRef, std::string>> steps = {
      {CellRef{0, 0}, "=IFERROR(B1,7)"}, {CellRef{3, 0}, "8"}, {CellRef{0, 0}, "2"}, {CellRef{3, 0}, "9"}};
  const std::vector<bool> whole = {true, true, true, false};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    inputs[steps[i].first] = steps[i].second;
    kept.update(std::vector<CellChange>{{steps[i].first, steps[i].second}}, now);
    EXPECT_EQ(kept.last_report().whole, whole[i]) << i;
    EXPECT_EQ(difference(kept, inputs, now), "") << i;
  }
}

// Long texts typed over and over, some cleared and typed again: each cell reads what was typed last,
// as its formulas do, however often the texts replaced were let go.
TEST(SheetEvaluationTest, TextsTypedOverAndOverReadAsTypedLast) {
  constexpr std::uint32_t kRows = 20;
  const auto now = fixed_clock();
  Inputs inputs;
  for (std::uint32_t row = 0; row < kRows; ++row) {
    const std::string n = std::to_string(row + 1);
    inputs[CellRef{0, row}] = "first " + n;
    inputs[CellRef{1, row}] = "=LEN(A" + n + ")&\"|\"&RIGHT(A" + n + ",4)";
  }
  SheetEvaluation kept;
  kept.reset(inputs, now);
  for (int round = 0; round < 60; ++round) {
    std::vector<CellChange> changes;
    for (std::uint32_t row = 0; row < kRows; ++row) {
      const CellRef cell{0, row};
      std::string text = round % 7 == 3 && row % 4 == 0 ? "" : std::string(200 + row, 'x') + std::to_string(round);
      changes.push_back(CellChange{cell, text});
      if (text.empty()) {
        inputs.erase(cell);
      } else {
        inputs[cell] = std::move(text);
      }
    }
    kept.update(changes, now);
    ASSERT_EQ(difference(kept, inputs, now), "") << "round " << round;
    for (std::uint32_t row = 0; row < kRows; ++row) {
      const auto it = inputs.find(CellRef{0, row});
      ASSERT_EQ(kept.raw(CellRef{0, row}), it == inputs.end() ? "" : it->second) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace sheets::formula
