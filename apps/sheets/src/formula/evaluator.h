// Evaluation of one sheet: the context that reads cells, caches their values and carries the clock,
// the evaluation of expression trees, and the streaming view of a function argument's values.
//
// `evaluate_sheet` computes every input cell once. Formula cells are first put in an order where each
// cell's references come before it (computed with an explicit stack), so that following references rarely
// runs deep on the native stack; cells in a reference loop get #CYCLE! for the reference that closes it.
// Where the order cannot help (a range that holds the cell reading it, as in a running balance read
// back through INDEX), an evaluation that reaches the nesting limit is abandoned with nothing stored,
// the cell it stopped at is evaluated on its own, and the evaluation is tried again: only a loop of
// references longer than the limit gives #ERROR!, never a long chain.
//
// Function bodies (function_registry.h) get their arguments unevaluated and use these calls:
//   CellValue v = eval_expr(ctx, args[0]);               // one value; a range gives #VALUE!
//   ArgumentValues values = eval_argument_values(ctx, args[1]);
//   values.for_each([&](std::uint64_t position, const CellValue& value) { ... });  // populated only
//
//   CellValues out = evaluate_sheet(std::map<CellRef, std::string>{{{0, 0}, "1"}, {{0, 1}, "=A1+1"}});
//   out.at({0, 1}) == CellValue{2.0}   // CellValues: see cell_values.h
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formula/cell_values.h"
#include "formula/conversions.h"
#include "formula/formula_expr.h"
#include "formula/function_registry.h"
#include "model/cell_ref.h"
#include "model/cell_value.h"

namespace sheets::formula {

using EvalClock = std::chrono::system_clock;

// The cells an expression names when it is written as a cell or a range (corners ordered); nothing
// for any other expression.
std::optional<model::CellRange> reference_bounds(const FormulaExpr& expr);

// The arguments of one call, as its FunctionSpec's argument kinds prepared them: every argument's
// expression, and for the first kDeclaredArgs the value, text or number the routine read. Surplus
// arguments beyond the function's maximum are not included.
class CallArgs {
 public:
  CallArgs(std::span<const ExprPtr> args, std::span<const model::CellValue> values, std::span<const double> numbers,
           std::uint32_t number_mask)
      : args_(args), values_(values), numbers_(numbers), number_mask_(number_mask) {}
  std::size_t size() const { return args_.size(); }
  bool empty() const { return args_.empty(); }
  const FormulaExpr& operator[](std::size_t index) const { return *args_[index]; }
  // The value of an Any or Value argument that is present.
  const model::CellValue& value(std::size_t index) const { return values_[index]; }
  // The display text of a Text argument; empty when it is missing.
  const std::string& text(std::size_t index) const { return std::get<std::string>(values_[index]); }
  // The number of a Number argument that is present.
  double number(std::size_t index) const { return numbers_[index]; }
  // The number of a MaybeNumber argument; nothing when it is missing or does not convert.
  std::optional<double> maybe_number(std::size_t index) const {
    return (number_mask_ >> index & 1U) != 0 ? std::optional(numbers_[index]) : std::nullopt;
  }

 private:
  std::span<const ExprPtr> args_;
  std::span<const model::CellValue> values_;
  std::span<const double> numbers_;
  std::uint32_t number_mask_;
};

struct EvalState;  // the sheet's cells and the cache; private to the evaluator

// The cells whose values an evaluation about to start may change (computed again, added or cleared),
// told to the memos that a kept evaluation carries from one change to the next so that they drop what
// those cells reach.
class ChangedCells {
 public:
  void add(model::CellRef ref);
  // Forgets every cell, keeping the room the columns took for the next cells.
  void clear();
  bool empty() const { return count_ == 0; }
  // The position (row by row from the first cell) of the range's first changed cell; nothing when none
  // is inside.
  std::optional<std::uint64_t> first_in(const model::CellRange& range) const;

 private:
  // Rows [begin, end) of one column. A column's changes are kept as runs of consecutive rows: a column
  // of running sums changes whole, and then holds one run instead of a row per cell.
  struct Run {
    std::uint32_t begin;
    std::uint32_t end;
  };
  struct Column {
    std::vector<Run> runs;
    bool sorted = true;  // ascending, apart and not adjacent
  };
  const Column* column(std::uint32_t col) const;
  // Sorted on first query: most columns with many changes (the readers of a changed cell) are never
  // asked about.
  mutable std::unordered_map<std::uint32_t, Column> columns_;
  Column* last_ = nullptr;
  std::uint32_t last_col_ = 0;
  std::size_t count_ = 0;
};

// What a lookup read its table with, noted for a kept evaluation: a change to the table then
// evaluates again only the lookups whose result it can change.
enum class LookupKind : std::uint8_t { Vertical, Horizontal, Match };
// Exact, or approximate over a line sorted ascending (the last cell at most the key) or descending.
enum class LookupMatch : std::uint8_t { Exact, Ascending, Descending };
struct LookupNote {
  model::CellRef reader;
  model::CellRange table;  // as written
  LookupKind kind;
  LookupMatch match;
  model::CellValue key;
};

// The state of one evaluation of one sheet: the inputs, the values computed so far, the instant of
// evaluation (read by TODAY and NOW) and per-evaluation memo storage for the function families.
class EvalContext {
 public:
  EvalContext(std::span<const CellInput> inputs, EvalClock::time_point now);
  EvalContext(std::vector<CellInput> inputs, EvalClock::time_point now);
  EvalContext(EvalContext&&) noexcept;
  EvalContext& operator=(EvalContext&&) noexcept;
  ~EvalContext();

  EvalClock::time_point now() const { return now_; }
  // Starts another evaluation over the same cells at a new instant: the memo storage is dropped, since
  // what it holds was read from values that may be computed again.
  void restart(EvalClock::time_point now);
  // The same where only the given cells may change value: memos that can drop what those cells reach
  // (those of a type with `void forget(const ChangedCells&)`) are kept, the others dropped.
  void restart(EvalClock::time_point now, const ChangedCells& changed);

  // Where lookups note their tables and keys (nothing: not noted).
  void note_lookups_in(std::vector<LookupNote>* notes) { lookup_notes_ = notes; }
  void note_lookup(const model::CellRange& table, LookupKind kind, LookupMatch match, const model::CellValue& key);

  // The formula cell whose evaluation is innermost right now; nothing outside any cell (a formula
  // evaluated on its own).
  std::optional<model::CellRef> current_cell() const;

  // One default-constructed T per type, living as long as the context. Families keep indexes and
  // partial results here (a running sum over a column, an exact-match index of a lookup table).
  template <class T>
  T& memo() {
    const std::size_t slot = memo_slot<T>();
    if (slot >= memos_.size()) {
      memos_.resize(slot + 1);
    }
    Memo& memo = memos_[slot];
    if (!memo.data) {
      memo.data = std::make_shared<T>();
      if constexpr (requires(T& t, const ChangedCells& changed) { t.forget(changed); }) {
        memo.forget = [](void* data, const ChangedCells& changed) { static_cast<T*>(data)->forget(changed); };
      }
    }
    return *static_cast<T*>(memo.data.get());
  }
  // The T made by `memo`, if one was; reading it only, several threads may ask at once.
  template <class T>
  const T* find_memo() const {
    const std::size_t slot = memo_slot<T>();
    return slot < memos_.size() ? static_cast<const T*>(memos_[slot].data.get()) : nullptr;
  }

  EvalState& state() { return *state_; }

 private:
  struct Memo {
    std::shared_ptr<void> data;
    void (*forget)(void*, const ChangedCells&) = nullptr;
  };
  // Each memo type's place in `memos_`, the same in every context.
  static std::size_t next_memo_slot();
  template <class T>
  static std::size_t memo_slot() {
    static const std::size_t slot = next_memo_slot();
    return slot;
  }

  EvalClock::time_point now_;
  std::unique_ptr<EvalState> state_;
  std::vector<Memo> memos_;
  std::vector<LookupNote>* lookup_notes_ = nullptr;
};

// The values of one function argument, streamed: a range's cells row by row, or one value. It costs
// what is populated, not the range's area; cells without an input are Empty and are not visited.
class ArgumentValues {
 public:
  // One value at position 0.
  explicit ArgumentValues(model::CellValue single) : single_(std::move(single)) {}
  // The cells of a rectangle, evaluated as they are visited.
  ArgumentValues(EvalContext& ctx, model::CellRange range) : ctx_(&ctx), range_(range) {}

  // 1 for one value, the area of a range.
  std::uint64_t size() const { return range_ ? range_->area() : 1; }
  const std::optional<model::CellRange>& range() const { return range_; }
  // The one value of a non-range argument (Empty for a range).
  const model::CellValue& single() const { return single_; }

  // Visits, in ascending position order, every position that holds an input cell (for one value:
  // position 0, always), with its value. `fn(std::uint64_t position, const model::CellValue& value)`
  // returns void, or bool where false stops the walk. The value reference lives as long as the context.
  template <class Fn>
  void for_each(Fn&& fn) const {
    auto thunk = [](void* data, std::uint64_t position, const model::CellValue& value) -> bool {
      return call_visit(*static_cast<std::remove_reference_t<Fn>*>(data), position, value);
    };
    visit(thunk, &fn);
  }

  // The value at a position (Empty where no input cell is, and past the end).
  model::CellValue at(std::uint64_t position) const;

 private:
  template <class Fn>
  static bool call_visit(Fn& fn, std::uint64_t position, const model::CellValue& value) {
    if constexpr (std::same_as<decltype(fn(position, value)), void>) {
      fn(position, value);
      return true;
    } else {
      return static_cast<bool>(fn(position, value));
    }
  }
  void visit(bool (*thunk)(void*, std::uint64_t, const model::CellValue&), void* data) const;

  EvalContext* ctx_ = nullptr;
  std::optional<model::CellRange> range_;
  model::CellValue single_;
};

// The value of one cell: cached, #CYCLE! while the cell is being evaluated, Empty without an input.
model::CellValue eval_cell_ref(EvalContext& ctx, std::uint32_t col, std::uint32_t row);

// The value of a node where one value is expected (a range gives #VALUE!).
model::CellValue eval_expr(EvalContext& ctx, const FormulaExpr& expr);

// The values of one function argument: a range streams its cells, any other node gives one value.
ArgumentValues eval_argument_values(EvalContext& ctx, const FormulaExpr& expr);

// An operator on two evaluated operands: the left error first, then the right one; "&" joins display
// texts (at most kMaxTextLength characters), arithmetic needs numbers, comparisons use
// `compare_values`.
model::CellValue apply_binary(BinaryOp op, const model::CellValue& lhs, const model::CellValue& rhs);

// Calls the function of an upper-cased name with unevaluated arguments: #NAME? for an unknown name,
// the function's `too_few` answer for too few arguments, #ERROR! for too many where the count is strict.
model::CellValue eval_function(EvalContext& ctx, std::string_view upper_name, std::span<const ExprPtr> args);

// Evaluates a formula text (with or without its leading "=") in the context, outside any cell.
model::CellValue eval_formula_text(EvalContext& ctx, std::string_view formula);

// Every input cell not yet computed, then the values of all input cells. Consumes the context.
CellValues evaluate_all_cells(EvalContext&& ctx);

// Advice about an evaluation's large arrays (4 MiB and more), given each right after it is allocated
// and before anything is written into it. First touching fresh memory page by page is otherwise a large
// part of evaluating a large sheet; the program hands in a function that asks for huge pages
// (`support::advise_huge_pages`), since the engine itself makes no system calls. None by default.
using LargeArrayAdvice = void (*)(const void* data, std::size_t bytes);
void set_large_array_advice(LargeArrayAdvice advice);

// Runs `work(part)` for every part in [0, parts) and returns when all are done. A large sheet's formulas
// are read in parts that share nothing; the program hands in a runner that takes the parts at once on
// threads (`support::run_parts`), since the engine itself starts none. By default the parts run one
// after another on the calling thread. The result never depends on the runner.
using PartsRunner = void (*)(std::size_t parts, const std::function<void(std::size_t)>& work);
void set_parts_runner(PartsRunner runner);
// Runs the parts with the runner set above.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work);

// Cells taken in one part of a large sheet: a part is worth a thread only when it holds this many.
inline constexpr std::size_t kCellsPerPart = 16384;
// The same for work of a few reads a cell (a running sum taken, a reader reached), which costs less than
// handing a part to a thread unless the part is larger.
inline constexpr std::size_t kLightCellsPerPart = 32768;
// The number of consecutive stretches `for_each_stretch` splits that many cells into (a few at most).
std::size_t stretch_count(std::size_t count, std::size_t per_part = kCellsPerPart);
// Calls `fn(begin, end, stretch)` for consecutive stretches of cells 0 to `count` - 1, in parts at once
// when there are many; the stretches share nothing.
template <class Fn>
void for_each_stretch(std::size_t count, Fn&& fn, std::size_t per_part = kCellsPerPart) {
  const std::size_t parts = stretch_count(count, per_part);
  const std::size_t step = (count + parts - 1) / parts;
  run_parts(parts, [&](std::size_t part) {
    const std::size_t begin = part * step;
    fn(begin < count ? begin : count, begin + step < count ? begin + step : count, part);
  });
}

// An empty list with room for `count` inputs (a large one gets the advice above).
std::vector<CellInput> input_buffer(std::size_t count);

// The values of every cell of a sheet. Without an instant, the system clock is read once.
CellValues evaluate_sheet(std::span<const CellInput> inputs, std::optional<EvalClock::time_point> now = std::nullopt);

// The same for any map of CellRef to raw text (std::map, std::unordered_map, ...).
template <class Map>
  requires std::same_as<std::remove_cv_t<typename Map::key_type>, model::CellRef> &&
           std::convertible_to<const typename Map::mapped_type&, std::string_view>
CellValues evaluate_sheet(const Map& inputs, std::optional<EvalClock::time_point> now = std::nullopt) {
  std::vector<CellInput> cells = input_buffer(inputs.size());
  for (const auto& [ref, raw] : inputs) {
    cells.push_back(CellInput{ref, std::string_view(raw)});
  }
  return evaluate_all_cells(EvalContext(std::move(cells), now ? *now : EvalClock::now()));
}

}  // namespace sheets::formula
