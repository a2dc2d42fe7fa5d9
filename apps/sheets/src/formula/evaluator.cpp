#include "formula/evaluator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "formula/parser.h"
#include "model/utf8.h"

namespace sheets::formula {

using model::CellRef;
using model::CellRange;
using model::CellValue;
using model::FormulaError;

namespace {

// Cells being evaluated inside one another plus calls inside one another. Each level costs a handful
// of native frames. Evaluation in reference order keeps the nesting small; where the order cannot help
// (a range that holds the cell reading it), an evaluation that reaches the limit is abandoned and tried
// again once the cell it stopped at has been evaluated on its own.
constexpr std::size_t kMaxEvalDepth = 400;

constexpr std::uint32_t kNoCell = std::numeric_limits<std::uint32_t>::max();

// Waiting: an abandoned evaluation's cell, until the cells it stopped at are done.
enum class CellState : std::uint8_t { Pending, InProgress, Waiting, Done };

const CellValue kEmptyValue{model::Empty{}};
const CellValue kCycleValue{FormulaError::Cycle};
const CellValue kDeepValue{FormulaError::Error};

std::uint64_t row_major_key(CellRef ref) { return (std::uint64_t{ref.row} << 32) | ref.col; }

bool is_formula(std::string_view raw) { return !raw.empty() && raw.front() == '='; }

// Arrays of a large sheet are written once, right after they are allocated, and the kernel faults
// fresh memory in one 4 KiB page at a time; that alone can cost more than the evaluation. Asking for
// huge pages on such arrays (granted where the system allows it on request) saves nearly all of it.
constexpr std::size_t kLargeArrayBytes = std::size_t{4} << 20;

void advise_huge_pages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (bytes < kLargeArrayBytes) {
    return;
  }
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (end > begin) {
    // Only advice: where it is refused, the memory works the same with small pages.
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
}

// Reserves room for `count` items before anything is written into it.
template <class T>
void reserve_large(std::vector<T>& items, std::size_t count) {
  items.reserve(count);
  advise_huge_pages(items.data(), items.capacity() * sizeof(T));
}

// Puts the inputs in reading order with a stable least-significant-digit radix sort on (row, column),
// 16 bits per pass; passes where every key has the same digit are skipped. Small inputs are compared.
void sort_reading_order(std::vector<CellInput>& items) {
  auto key = [](const CellInput& input) { return row_major_key(input.ref); };
  if (items.size() < (1u << 14)) {
    std::stable_sort(items.begin(), items.end(), [&](const CellInput& a, const CellInput& b) { return key(a) < key(b); });
    return;
  }
  std::vector<CellInput> buffer;
  reserve_large(buffer, items.size());
  buffer.resize(items.size());
  std::vector<std::size_t> counts(65537);
  for (int shift = 0; shift < 64; shift += 16) {
    std::fill(counts.begin(), counts.end(), 0);
    for (const CellInput& item : items) {
      ++counts[((key(item) >> shift) & 0xFFFF) + 1];
    }
    if (std::any_of(counts.begin() + 1, counts.end(), [&](std::size_t c) { return c == items.size(); })) {
      continue;
    }
    for (std::size_t i = 1; i < counts.size(); ++i) {
      counts[i] += counts[i - 1];
    }
    for (const CellInput& item : items) {
      buffer[counts[(key(item) >> shift) & 0xFFFF]++] = item;
    }
    items.swap(buffer);
  }
}

}  // namespace

// The formula cells of one column, for finding those inside a range without visiting its other cells.
struct FormulaColumn {
  std::vector<std::uint32_t> rows;   // ascending
  std::vector<std::uint32_t> cells;  // cell index of each row
  std::vector<std::uint32_t> next;   // union-find: next index at or after i not yet entered (size + 1)

  std::uint32_t find(std::uint32_t i) {
    std::uint32_t root = i;
    while (next[root] != root) {
      root = next[root];
    }
    while (next[i] != root) {
      const std::uint32_t up = next[i];
      next[i] = root;
      i = up;
    }
    return root;
  }
};

struct EvalTask {
  enum class Kind : std::uint8_t { Visit, ApplyUnary, ApplyBinary };
  const FormulaExpr* expr;
  Kind kind;
};

struct EvalState {
  // Per input cell, in reading order (row, then column): the value slot (which becomes the result),
  // the raw input, how far its evaluation is, and whether the ordering walk has reached it.
  std::vector<CellValues::Entry> cells;
  std::vector<CellInput> inputs;
  std::vector<CellState> states;
  std::vector<std::uint8_t> entered;
  // Finding a cell: when rows are populated densely, `row_start[row - first_row]` is the first cell of
  // each row (plus an end), which keeps lookups near each other in memory; otherwise an open-addressing
  // table of cell index + 1 (0 when free).
  std::uint32_t first_row = 0;
  std::vector<std::uint32_t> row_start;
  std::vector<std::uint32_t> slots;
  std::uint64_t slot_mask = 0;
  std::vector<std::uint32_t> row_keys;   // populated rows, ascending
  std::vector<std::uint32_t> row_begin;  // first cell of each populated row, plus the end
  std::vector<std::uint32_t> in_progress;
  std::vector<std::size_t> entry_depth;  // the depth at which each cell of `in_progress` began
  std::size_t depth = 0;
  // While an evaluation is being abandoned: the cell to evaluate on its own before trying it again.
  std::uint32_t blocker = kNoCell;
  std::vector<std::uint32_t> waiting;  // abandoned cells, each waiting for the next one
  std::unordered_map<std::uint32_t, ParseResult> parsed;  // trees read by the ordering walk
  FormulaParser parser;  // token storage shared by every formula the evaluation reads
  std::vector<EvalTask> tasks;
  std::vector<CellValue> values;

  std::uint32_t find(std::uint32_t col, std::uint32_t row) const {
    if (!row_start.empty()) {
      const std::uint64_t offset = std::uint64_t{row} - first_row;
      if (row < first_row || offset + 1 >= row_start.size()) {
        return kNoCell;
      }
      const std::uint32_t begin = row_start[offset];
      const std::uint32_t end = row_start[offset + 1];
      auto it = std::lower_bound(cells.begin() + begin, cells.begin() + end, col,
                                 [](const CellValues::Entry& cell, std::uint32_t c) { return cell.first.col < c; });
      return (it != cells.begin() + end && it->first.col == col) ? static_cast<std::uint32_t>(it - cells.begin())
                                                                 : kNoCell;
    }
    if (slots.empty()) {
      return kNoCell;
    }
    std::uint64_t slot = CellRefHash{}(CellRef{col, row}) & slot_mask;
    while (slots[slot] != 0) {
      const std::uint32_t index = slots[slot] - 1;
      if (cells[index].first.col == col && cells[index].first.row == row) {
        return index;
      }
      slot = (slot + 1) & slot_mask;
    }
    return kNoCell;
  }
};

namespace {

const CellValue& cell_value(EvalContext& ctx, std::uint32_t index);

CellValue evaluate_parsed(EvalContext& ctx, const ParseResult& parsed) {
  if (!parsed) {
    return parsed.error();
  }
  return eval_expr(ctx, *parsed);
}

// Computes a formula cell, with the tree the ordering walk read if there is one. When the evaluation
// is being abandoned, nothing is stored and the cell is pending again (its tree kept for the retry).
void evaluate_formula_cell(EvalContext& ctx, std::uint32_t index, ParseResult* tree) {
  EvalState& st = ctx.state();
  st.states[index] = CellState::InProgress;
  st.in_progress.push_back(index);
  st.entry_depth.push_back(st.depth);
  ++st.depth;
  CellValue value;
  ParseResult owned;
  if (tree == nullptr) {
    if (auto found = st.parsed.find(index); found != st.parsed.end()) {
      owned = std::move(found->second);
      st.parsed.erase(found);
    } else {
      owned = parse_formula(st.inputs[index].raw.substr(1), st.parser);
    }
    tree = &owned;
  }
  value = evaluate_parsed(ctx, *tree);
  --st.depth;
  st.in_progress.pop_back();
  st.entry_depth.pop_back();
  if (st.blocker != kNoCell) {
    st.parsed.insert_or_assign(index, std::move(*tree));
    st.states[index] = CellState::Pending;
    return;
  }
  st.cells[index].second = std::move(value);
  st.states[index] = CellState::Done;
}

// Settles an abandoned evaluation: evaluates its blocker on its own at the top level, then the cells
// abandoned on the way back in turn, last first, each tried again once what stopped it is done.
// Every try either finishes a cell or abandons it for a cell not yet waiting, so this ends. A waiting
// cell read again is a loop of references longer than the nesting allows, and reads as #ERROR!.
void settle_blockers(EvalContext& ctx, std::size_t base) {
  EvalState& st = ctx.state();
  while (st.blocker != kNoCell || st.waiting.size() > base) {
    if (st.blocker != kNoCell) {
      if (st.waiting.size() > base) {
        st.states[st.waiting.back()] = CellState::Waiting;
      }
      st.waiting.push_back(std::exchange(st.blocker, kNoCell));
    }
    const std::uint32_t cell = st.waiting.back();
    evaluate_formula_cell(ctx, cell, nullptr);
    if (st.blocker == kNoCell) {
      st.waiting.pop_back();
    }
  }
}

// Evaluates a formula cell at the top level, settling whatever stops it on the way.
void evaluate_settled(EvalContext& ctx, std::uint32_t index, ParseResult* tree) {
  EvalState& st = ctx.state();
  evaluate_formula_cell(ctx, index, tree);
  if (st.blocker == kNoCell) {
    return;
  }
  const std::size_t base = st.waiting.size();
  st.waiting.push_back(index);
  settle_blockers(ctx, base);
}

const CellValue& cell_value(EvalContext& ctx, std::uint32_t index) {
  EvalState& st = ctx.state();
  CellValue& slot = st.cells[index].second;
  const std::string_view raw = st.inputs[index].raw;
  switch (st.states[index]) {
    case CellState::Done:
      return slot;
    case CellState::InProgress:
      return kCycleValue;
    case CellState::Waiting:
      return kDeepValue;
    case CellState::Pending:
      break;
  }
  if (raw.empty()) {
    return kEmptyValue;
  }
  if (is_formula(raw)) {
    if (st.blocker != kNoCell) {
      return kDeepValue;  // abandoning: nothing new starts, and what this feeds is not kept
    }
    if (st.depth == 0) {
      evaluate_settled(ctx, index, nullptr);
    } else if (st.depth >= kMaxEvalDepth) {
      st.blocker = index;
      return kDeepValue;
    } else {
      evaluate_formula_cell(ctx, index, nullptr);
    }
  } else {
    slot = parse_literal_value(raw);
    st.states[index] = CellState::Done;
  }
  return slot;
}

CellValue eval_leaf(EvalContext& ctx, const FormulaExpr& expr) {
  return std::visit(
      [&](const auto& node) -> CellValue {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                      std::is_same_v<T, FormulaError>) {
          return node;
        } else if constexpr (std::is_same_v<T, CellRef>) {
          const std::uint32_t index = ctx.state().find(node.col, node.row);
          return index == kNoCell ? kEmptyValue : cell_value(ctx, index);
        } else if constexpr (std::is_same_v<T, CallExpr>) {
          return eval_function(ctx, node.name, node.args);
        } else {
          return FormulaError::Value;  // a range where one value is needed (signs and operators never get here)
        }
      },
      expr.node);
}

CellValue apply_unary(char op, const CellValue& operand) {
  if (const auto* error = std::get_if<FormulaError>(&operand)) {
    return *error;
  }
  const std::optional<double> number = value_as_number(operand);
  if (!number) {
    return FormulaError::Value;
  }
  return op == '-' ? -*number : *number;
}

// The formula cells inside a range that the ordering walk has not reached, in ascending rows per
// column.
struct FormulaIndex {
  std::vector<std::uint32_t> columns;  // ascending column numbers that hold a formula
  std::vector<FormulaColumn> data;     // parallel to `columns`

  FormulaColumn* column(std::uint32_t col) {
    auto it = std::lower_bound(columns.begin(), columns.end(), col);
    return (it != columns.end() && *it == col) ? &data[static_cast<std::size_t>(it - columns.begin())] : nullptr;
  }
};

void mark_entered(EvalState& st, FormulaIndex& index, std::uint32_t cell) {
  st.entered[cell] = 1;
  const CellRef ref = st.cells[cell].first;
  FormulaColumn* column = index.column(ref.col);
  if (column == nullptr) {
    return;
  }
  auto it = std::lower_bound(column->rows.begin(), column->rows.end(), ref.row);
  const auto i = static_cast<std::uint32_t>(it - column->rows.begin());
  column->next[i] = i + 1;
}

// The references of a tree (in every branch, evaluated or not), first to last.
void collect_references(const FormulaExpr& root, std::vector<const FormulaExpr*>& scratch,
                        std::vector<const FormulaExpr*>& out) {
  scratch.clear();
  scratch.push_back(&root);
  while (!scratch.empty()) {
    const FormulaExpr* expr = scratch.back();
    scratch.pop_back();
    if (std::holds_alternative<CellRef>(expr->node) || std::holds_alternative<CellRange>(expr->node)) {
      out.push_back(expr);
    } else if (const auto* unary = std::get_if<UnaryExpr>(&expr->node)) {
      scratch.push_back(unary->operand.get());
    } else if (const auto* binary = std::get_if<BinaryExpr>(&expr->node)) {
      scratch.push_back(binary->rhs.get());
      scratch.push_back(binary->lhs.get());
    } else if (const auto* call = std::get_if<CallExpr>(&expr->node)) {
      for (auto it = call->args.rbegin(); it != call->args.rend(); ++it) {
        scratch.push_back(it->get());
      }
    }
  }
}

// Evaluates every formula cell so that, wherever the reference graph has no loop, a cell's references
// are computed before it: a depth-first walk with an explicit stack, each cell computed when the walk
// finishes it, with nothing in progress. Native recursion then stays shallow.
void evaluate_in_reference_order(EvalContext& ctx) {
  EvalState& st = ctx.state();
  FormulaIndex index;
  std::vector<std::uint32_t> formulas;  // in reading order; also the roots of the walk below
  for (std::uint32_t i = 0; i < st.cells.size(); ++i) {
    if (is_formula(st.inputs[i].raw)) {
      formulas.push_back(i);
    }
  }
  // By column; within a column the rows stay ascending (the cells are in reading order).
  auto by_column = [&](std::uint32_t a, std::uint32_t b) { return st.cells[a].first.col < st.cells[b].first.col; };
  std::vector<std::uint32_t> sorted_by_column;
  std::span<const std::uint32_t> column_order = formulas;
  if (!std::is_sorted(formulas.begin(), formulas.end(), by_column)) {
    sorted_by_column = formulas;
    std::stable_sort(sorted_by_column.begin(), sorted_by_column.end(), by_column);
    column_order = sorted_by_column;
  }
  for (const std::uint32_t i : column_order) {
    const CellRef ref = st.cells[i].first;
    if (index.columns.empty() || index.columns.back() != ref.col) {
      index.columns.push_back(ref.col);
      index.data.emplace_back();
    }
    index.data.back().rows.push_back(ref.row);
    index.data.back().cells.push_back(i);
  }
  sorted_by_column = {};
  for (FormulaColumn& column : index.data) {
    column.next.resize(column.rows.size() + 1);
    for (std::uint32_t i = 0; i < column.next.size(); ++i) {
      column.next[i] = i;
    }
  }

  // One cell on the walk's path, and how far the search for its next child has come: which reference,
  // which formula column of a range and which row in that column.
  struct Frame {
    std::uint32_t cell;
    std::uint32_t refs_begin;  // its references in `refs`, up to the next frame's or the end
    std::uint32_t ref;
    std::uint32_t column = kNoCell;
    std::uint32_t row = kNoCell;
  };
  std::vector<Frame> path;
  std::vector<const FormulaExpr*> scratch;
  std::vector<const FormulaExpr*> found;
  std::vector<CellRange> refs;

  // The next formula cell a frame references that the walk has not entered, or kNoCell. Children are
  // looked for one at a time, so a cell that another branch enters meanwhile is never listed, and a
  // range is searched once per frame however many of its cells were entered before.
  const auto next_child = [&](Frame& frame, std::uint32_t refs_end) -> std::uint32_t {
    while (frame.ref < refs_end) {
      const CellRange& bounds = refs[frame.ref];
      if (bounds.area() == 1) {
        ++frame.ref;
        const std::uint32_t target = st.find(bounds.c0, bounds.r0);
        if (target != kNoCell && is_formula(st.inputs[target].raw) && !st.entered[target]) {
          return target;
        }
        continue;
      }
      if (frame.column == kNoCell) {
        frame.column = static_cast<std::uint32_t>(
            std::lower_bound(index.columns.begin(), index.columns.end(), bounds.c0) - index.columns.begin());
      }
      for (; frame.column < index.columns.size() && index.columns[frame.column] <= bounds.c1; ++frame.column) {
        FormulaColumn& column = index.data[frame.column];
        if (frame.row == kNoCell) {
          frame.row = static_cast<std::uint32_t>(
              std::lower_bound(column.rows.begin(), column.rows.end(), bounds.r0) - column.rows.begin());
        }
        const std::uint32_t i = column.find(frame.row);
        if (i < column.rows.size() && column.rows[i] <= bounds.r1) {
          frame.row = i + 1;
          return column.cells[i];
        }
        frame.row = kNoCell;
      }
      ++frame.ref;
      frame.column = kNoCell;
    }
    return kNoCell;
  };

  // Enters a cell: its tree is read and its references listed. A cell without children that the walk
  // has not entered is computed at once; any other joins the path.
  const auto enter = [&](std::uint32_t cell) {
    mark_entered(st, index, cell);
    ParseResult tree = parse_formula(st.inputs[cell].raw.substr(1), st.parser);
    const auto refs_begin = static_cast<std::uint32_t>(refs.size());
    if (tree) {
      found.clear();
      collect_references(*tree, scratch, found);
      for (const FormulaExpr* ref : found) {
        refs.push_back(*reference_bounds(*ref));
      }
    }
    Frame frame{cell, refs_begin, refs_begin};
    const std::uint32_t child = next_child(frame, static_cast<std::uint32_t>(refs.size()));
    if (child == kNoCell) {
      refs.resize(refs_begin);
      evaluate_settled(ctx, cell, &tree);
      return kNoCell;
    }
    st.parsed.insert_or_assign(cell, std::move(tree));
    path.push_back(frame);
    return child;
  };

  for (const std::uint32_t root : formulas) {
    if (st.entered[root] || st.states[root] != CellState::Pending) {
      continue;
    }
    std::uint32_t next = enter(root);
    while (!path.empty()) {
      // A child computed meanwhile (read by a cell evaluated on the way) is passed over.
      while (next != kNoCell && st.states[next] != CellState::Pending) {
        mark_entered(st, index, next);
        const auto refs_end = static_cast<std::uint32_t>(refs.size());
        next = next_child(path.back(), refs_end);
      }
      if (next != kNoCell) {
        next = enter(next);
        continue;
      }
      const Frame done = path.back();
      path.pop_back();
      refs.resize(done.refs_begin);
      if (st.states[done.cell] == CellState::Pending) {
        evaluate_settled(ctx, done.cell, nullptr);
      }
      if (!path.empty()) {
        next = next_child(path.back(), static_cast<std::uint32_t>(refs.size()));
      }
    }
  }
}

}  // namespace

// --- context

std::vector<CellInput> input_buffer(std::size_t count) {
  std::vector<CellInput> inputs;
  reserve_large(inputs, count);
  return inputs;
}

namespace {

std::vector<CellInput> copy_inputs(std::span<const CellInput> inputs) {
  std::vector<CellInput> copy = input_buffer(inputs.size());
  copy.assign(inputs.begin(), inputs.end());
  return copy;
}

}  // namespace

EvalContext::EvalContext(std::span<const CellInput> inputs, EvalClock::time_point now)
    : EvalContext(copy_inputs(inputs), now) {}

EvalContext::EvalContext(std::vector<CellInput> inputs, EvalClock::time_point now)
    : now_(now), state_(std::make_unique<EvalState>()) {
  EvalState& st = *state_;
  sort_reading_order(inputs);
  // Of duplicate coordinates the first input is kept (the sort is stable).
  inputs.erase(std::unique(inputs.begin(), inputs.end(),
                           [](const CellInput& a, const CellInput& b) { return a.ref == b.ref; }),
               inputs.end());
  st.inputs = std::move(inputs);
  reserve_large(st.cells, st.inputs.size());
  for (const CellInput& input : st.inputs) {
    st.cells.emplace_back(input.ref, CellValue{});
  }

  st.states.assign(st.cells.size(), CellState::Pending);
  st.entered.assign(st.cells.size(), 0);
  for (std::uint32_t i = 0; i < st.cells.size(); ++i) {
    const CellRef ref = st.cells[i].first;
    if (st.row_keys.empty() || st.row_keys.back() != ref.row) {
      st.row_keys.push_back(ref.row);
      st.row_begin.push_back(i);
    }
  }
  st.row_begin.push_back(static_cast<std::uint32_t>(st.cells.size()));
  if (st.cells.empty()) {
    return;
  }

  const std::uint64_t row_span = std::uint64_t{st.row_keys.back()} - st.row_keys.front() + 1;
  if (row_span <= 2 * std::uint64_t{st.cells.size()} + 1024) {
    st.first_row = st.row_keys.front();
    st.row_start.resize(row_span + 1);
    std::size_t k = 0;
    for (std::uint64_t r = 0; r <= row_span; ++r) {
      while (k < st.row_keys.size() && st.row_keys[k] - st.first_row < r) {
        ++k;
      }
      st.row_start[r] = st.row_begin[k];
    }
    return;
  }
  std::uint64_t capacity = 16;
  while (capacity < st.cells.size() * 2) {
    capacity *= 2;
  }
  reserve_large(st.slots, capacity);
  st.slots.assign(capacity, 0);
  st.slot_mask = capacity - 1;
  for (std::uint32_t i = 0; i < st.cells.size(); ++i) {
    std::uint64_t slot = CellRefHash{}(st.cells[i].first) & st.slot_mask;
    while (st.slots[slot] != 0) {
      slot = (slot + 1) & st.slot_mask;
    }
    st.slots[slot] = i + 1;
  }
}

EvalContext::EvalContext(EvalContext&&) noexcept = default;
EvalContext& EvalContext::operator=(EvalContext&&) noexcept = default;
EvalContext::~EvalContext() = default;

std::optional<CellRef> EvalContext::current_cell() const {
  if (state_->in_progress.empty()) {
    return std::nullopt;
  }
  return state_->cells[state_->in_progress.back()].first;
}

// --- argument values

void ArgumentValues::visit(bool (*thunk)(void*, std::uint64_t, const CellValue&), void* data) const {
  if (!range_) {
    thunk(data, 0, single_);
    return;
  }
  EvalState& st = ctx_->state();
  const CellRange range = *range_;
  auto row_it = std::lower_bound(st.row_keys.begin(), st.row_keys.end(), range.r0);
  for (; row_it != st.row_keys.end() && *row_it <= range.r1; ++row_it) {
    const auto k = static_cast<std::size_t>(row_it - st.row_keys.begin());
    const auto begin = st.cells.begin() + st.row_begin[k];
    const auto end = st.cells.begin() + st.row_begin[k + 1];
    auto it = std::lower_bound(begin, end, range.c0, [](const CellValues::Entry& cell, std::uint32_t col) { return cell.first.col < col; });
    for (; it != end && it->first.col <= range.c1; ++it) {
      const auto index = static_cast<std::uint32_t>(it - st.cells.begin());
      const CellRef ref = it->first;
      const CellValue& value = cell_value(*ctx_, index);
      if (!thunk(data, range.position_of(ref.col, ref.row), value)) {
        return;
      }
    }
  }
}

CellValue ArgumentValues::at(std::uint64_t position) const {
  if (!range_) {
    return position == 0 ? single_ : CellValue{};
  }
  if (position >= range_->area()) {
    return CellValue{};
  }
  const auto col = static_cast<std::uint32_t>(range_->c0 + position % range_->width());
  const auto row = static_cast<std::uint32_t>(range_->r0 + position / range_->width());
  return eval_cell_ref(*ctx_, col, row);
}

// --- evaluation

std::optional<CellRange> reference_bounds(const FormulaExpr& expr) {
  if (const auto* cell = std::get_if<CellRef>(&expr.node)) {
    return CellRange::of(*cell);
  }
  if (const auto* range = std::get_if<CellRange>(&expr.node)) {
    return *range;
  }
  return std::nullopt;
}

CellValue eval_cell_ref(EvalContext& ctx, std::uint32_t col, std::uint32_t row) {
  const std::uint32_t index = ctx.state().find(col, row);
  return index == kNoCell ? CellValue{} : cell_value(ctx, index);
}

CellValue eval_expr(EvalContext& ctx, const FormulaExpr& expr) {
  if (!std::holds_alternative<UnaryExpr>(expr.node) && !std::holds_alternative<BinaryExpr>(expr.node)) {
    return eval_leaf(ctx, expr);
  }
  // Signs and operators are walked with the context's own stacks, so a chain of thousands of terms
  // does not recurse. Calls inside may evaluate further expressions: they use the stacks above this
  // walk's bases and leave them as they found them.
  EvalState& st = ctx.state();
  const std::size_t task_base = st.tasks.size();
  const std::size_t value_base = st.values.size();
  st.tasks.push_back({&expr, EvalTask::Kind::Visit});
  while (st.tasks.size() > task_base) {
    const EvalTask task = st.tasks.back();
    st.tasks.pop_back();
    switch (task.kind) {
      case EvalTask::Kind::Visit:
        if (const auto* unary = std::get_if<UnaryExpr>(&task.expr->node)) {
          st.tasks.push_back({task.expr, EvalTask::Kind::ApplyUnary});
          st.tasks.push_back({unary->operand.get(), EvalTask::Kind::Visit});
        } else if (const auto* binary = std::get_if<BinaryExpr>(&task.expr->node)) {
          st.tasks.push_back({task.expr, EvalTask::Kind::ApplyBinary});
          st.tasks.push_back({binary->rhs.get(), EvalTask::Kind::Visit});
          st.tasks.push_back({binary->lhs.get(), EvalTask::Kind::Visit});
        } else {
          CellValue value = eval_leaf(ctx, *task.expr);
          st.values.push_back(std::move(value));
        }
        break;
      case EvalTask::Kind::ApplyUnary: {
        CellValue result = apply_unary(std::get<UnaryExpr>(task.expr->node).op, st.values.back());
        st.values.back() = std::move(result);
        break;
      }
      case EvalTask::Kind::ApplyBinary: {
        const std::size_t n = st.values.size();
        CellValue result = apply_binary(std::get<BinaryExpr>(task.expr->node).op, st.values[n - 2], st.values[n - 1]);
        st.values.pop_back();
        st.values.back() = std::move(result);
        break;
      }
    }
  }
  CellValue result = std::move(st.values.back());
  st.values.resize(value_base);
  return result;
}

ArgumentValues eval_argument_values(EvalContext& ctx, const FormulaExpr& expr) {
  if (const auto* range = std::get_if<CellRange>(&expr.node)) {
    return ArgumentValues(ctx, *range);
  }
  return ArgumentValues(eval_expr(ctx, expr));
}

CellValue eval_binary(EvalContext& ctx, BinaryOp op, const FormulaExpr& lhs, const FormulaExpr& rhs) {
  const CellValue left = eval_expr(ctx, lhs);
  const CellValue right = eval_expr(ctx, rhs);
  return apply_binary(op, left, right);
}

CellValue apply_binary(BinaryOp op, const CellValue& lhs, const CellValue& rhs) {
  if (const auto* error = std::get_if<FormulaError>(&lhs)) {
    return *error;
  }
  if (const auto* error = std::get_if<FormulaError>(&rhs)) {
    return *error;
  }
  switch (op) {
    case BinaryOp::Concat: {
      std::string left = value_display_text(lhs);
      const std::string right = value_display_text(rhs);
      if (model::utf8_length(left) + model::utf8_length(right) > kMaxTextLength) {
        return FormulaError::Value;
      }
      left += right;
      return left;
    }
    case BinaryOp::Add:
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::Pow: {
      const std::optional<double> l = value_as_number(lhs);
      const std::optional<double> r = value_as_number(rhs);
      if (!l || !r) {
        return FormulaError::Value;
      }
      switch (op) {
        case BinaryOp::Add:
          return *l + *r;
        case BinaryOp::Sub:
          return *l - *r;
        case BinaryOp::Mul:
          return *l * *r;
        case BinaryOp::Div:
          if (*r == 0.0) {
            return FormulaError::DivZero;
          }
          return *l / *r;
        default:
          return std::pow(*l, *r);
      }
    }
    default:
      return compare_values(op, lhs, rhs);
  }
}

CellValue eval_function(EvalContext& ctx, std::string_view upper_name, std::span<const ExprPtr> args) {
  const FunctionSpec* spec = find_function(upper_name);
  if (spec == nullptr || spec->body == nullptr) {
    return FormulaError::Name;
  }
  if (args.size() < spec->min_args) {
    return spec->too_few;
  }
  std::size_t count = args.size();
  if (count > spec->max_args) {
    if (spec->strict_max) {
      return FormulaError::Error;
    }
    count = spec->max_args;
  }
  EvalState& st = ctx.state();
  if (st.depth >= kMaxEvalDepth) {
    // Calls nested this deep within one formula are its own error. Reached inside a cell that another
    // cell's evaluation entered, the depth is the order's doing: that cell is evaluated on its own first.
    if (!st.in_progress.empty() && st.entry_depth.back() > 0 && st.blocker == kNoCell) {
      st.blocker = st.in_progress.back();
    }
    return FormulaError::Error;
  }
  ++st.depth;
  CellValue result = spec->body(ctx, CallArgs(args.first(count)));
  --st.depth;
  return result;
}

CellValue eval_formula_text(EvalContext& ctx, std::string_view formula) {
  if (!formula.empty() && formula.front() == '=') {
    formula.remove_prefix(1);
  }
  const ParseResult parsed = parse_formula(formula);
  CellValue value = evaluate_parsed(ctx, parsed);
  EvalState& st = ctx.state();
  while (st.depth == 0 && st.blocker != kNoCell) {
    settle_blockers(ctx, st.waiting.size());
    value = evaluate_parsed(ctx, parsed);
  }
  return value;
}

CellValues evaluate_all_cells(EvalContext&& ctx) {
  evaluate_in_reference_order(ctx);
  EvalState& st = ctx.state();
  // Formula cells are all done; what is left are plain inputs no formula read, and empty inputs.
  for (std::uint32_t i = 0; i < st.cells.size(); ++i) {
    if (st.states[i] != CellState::Done) {
      const CellValue& value = cell_value(ctx, i);
      if (&value != &st.cells[i].second) {
        st.cells[i].second = value;
      }
      st.states[i] = CellState::Done;
    }
  }
  return CellValues(std::move(st.cells));
}

CellValues evaluate_sheet(std::span<const CellInput> inputs, std::optional<EvalClock::time_point> now) {
  return evaluate_all_cells(EvalContext(inputs, now ? *now : EvalClock::now()));
}

}  // namespace sheets::formula
