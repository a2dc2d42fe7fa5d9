// The private state of one evaluation, shared by the evaluator's files and by nothing else: cell lookup
// (cell_lookup.cpp: the context, finding a cell, streaming a range), reference ordering
// (reference_order.cpp: the order in which a sheet's formula cells are computed) and expression
// evaluation (evaluator.cpp: cells, operators and calls).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formula/cell_values.h"
#include "formula/evaluator.h"
#include "formula/parser.h"
#include "formula/tree_pool.h"
#include "model/cell_ref.h"
#include "model/cell_value.h"

namespace sheets::formula {

// Cells being evaluated inside one another plus calls inside one another. Each level costs a handful
// of native frames. Evaluation in reference order keeps the nesting small; where the order cannot help
// (a range that holds the cell reading it), an evaluation that reaches the limit is abandoned and tried
// again once the cell it stopped at has been evaluated on its own.
inline constexpr std::size_t kMaxEvalDepth = 400;

inline constexpr std::uint32_t kNoCell = std::numeric_limits<std::uint32_t>::max();

// Waiting: an abandoned evaluation's cell, until the cells it stopped at are done.
enum class CellState : std::uint8_t { Pending, InProgress, Waiting, Done };

inline bool is_formula(std::string_view raw) { return !raw.empty() && raw.front() == '='; }

// No range: what a cell that is not one SUM of one range keeps beside its tree.
inline constexpr model::CellRange kNotSummed{1, 0, 0, 0};

// The range of a formula that is one SUM of one range; null for any other formula (evaluator.cpp).
const model::CellRange* summed_range(const FormulaExpr& expr);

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
  // Trees kept by the caller across evaluations, by cell index (null where a cell has none kept); the
  // evaluation reads them instead of reading the formula texts again.
  const std::vector<TreePtr>* kept_trees = nullptr;
  // Beside the kept trees, by cell index: the range of a formula that is one SUM of one range (a
  // column of running sums), summed without a visit to the tree; `kNotSummed` for every other cell.
  const std::vector<model::CellRange>* kept_sums = nullptr;
  // Reads of a cell that was in progress or waiting: a loop of references met during the evaluation.
  std::uint64_t loop_reads = 0;
  FormulaParser parser;  // token storage shared by every formula the evaluation reads
  std::vector<EvalTask> tasks;
  std::vector<model::CellValue> values;

  const ParseResult* kept_tree(std::uint32_t index) const {
    return kept_trees == nullptr ? nullptr : (*kept_trees)[index].get();
  }
  const model::CellRange* kept_sum(std::uint32_t index) const {
    if (kept_sums == nullptr) {
      return nullptr;
    }
    const model::CellRange& range = (*kept_sums)[index];
    return range.c0 <= range.c1 ? &range : nullptr;
  }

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
    std::uint64_t slot = CellRefHash{}(model::CellRef{col, row}) & slot_mask;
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

// Gives the advice set by `set_large_array_advice` about a large array just allocated (cell_lookup.cpp).
void advise_large_array(const void* data, std::size_t bytes);

// Writes a zero into every page of a large array's room that holds nothing yet, in parts at once
// (`run_parts`): the system clears each new page as it is first touched, which for the arrays of a
// million cells is most of filling them on the one thread that fills them (cell_lookup.cpp).
void touch_large_array(void* room, std::size_t bytes);

// Reserves room for `count` items before anything is written into it, with the advice for a large array;
// new room is touched first as above.
template <class T>
void reserve_large(std::vector<T>& items, std::size_t count) {
  const std::size_t had = items.capacity();
  items.reserve(count);
  advise_large_array(items.data(), items.capacity() * sizeof(T));
  if (items.capacity() != had) {
    touch_large_array(items.data() + items.size(), (items.capacity() - items.size()) * sizeof(T));
  }
}

// Puts the inputs in reading order; of several inputs of one cell, the first given stays first
// (cell_lookup.cpp).
void sort_reading_order(std::vector<CellInput>& items);

// Builds the index that finds a cell (`row_keys`, `row_begin`, and `row_start` or `slots`) from `cells`
// (cell_lookup.cpp).
void build_cell_index(EvalState& st);
// The same after the cells from index `from` on changed (added, removed or moved), those before it
// being as they were: the work follows the cells after `from` (cell_lookup.cpp).
void refresh_cell_index(EvalState& st, std::uint32_t from);

// The populated rows from `r0` to `r1`, as the places [first, last) in `row_keys`.
inline std::pair<std::size_t, std::size_t> rows_within(const EvalState& st, std::uint32_t r0, std::uint32_t r1) {
  const auto end = st.row_keys.end();
  const auto first = std::lower_bound(st.row_keys.begin(), end, r0);
  // Most ranges read (one row summed, a few cells) end close to where they start: their end is looked
  // for in steps that double from the start, not across every row after it.
  auto near = first;
  std::ptrdiff_t stride = 1;
  while (end - near > stride && *(near + stride) <= r1) {
    near += stride;
    stride *= 2;
  }
  const auto last = std::upper_bound(near, end - near > stride ? near + stride + 1 : end, r1);
  return {static_cast<std::size_t>(first - st.row_keys.begin()), static_cast<std::size_t>(last - st.row_keys.begin())};
}

// Calls `fn(std::uint32_t index)` for the cells of columns `c0` to `c1` in the populated rows
// `row_keys[first]` to `row_keys[last - 1]`, in reading order, until it returns false.
template <class Fn>
void for_each_cell_in_rows(const EvalState& st, std::uint32_t c0, std::uint32_t c1, std::size_t first,
                           std::size_t last, Fn&& fn) {
  for (std::size_t k = first; k < last; ++k) {
    const auto begin = st.cells.begin() + st.row_begin[k];
    const auto end = st.cells.begin() + st.row_begin[k + 1];
    auto it = std::lower_bound(begin, end, c0,
                               [](const CellValues::Entry& cell, std::uint32_t col) { return cell.first.col < col; });
    for (; it != end && it->first.col <= c1; ++it) {
      if (!fn(static_cast<std::uint32_t>(it - st.cells.begin()))) {
        return;
      }
    }
  }
}

// The value of the cell at an index, computing it first if need be (evaluator.cpp).
const model::CellValue& cell_value(EvalContext& ctx, std::uint32_t index);

// Computes a formula cell at the top level, with the tree already read if there is one (evaluator.cpp).
void evaluate_settled(EvalContext& ctx, std::uint32_t index, ParseResult* tree);

// Computes every formula cell, each after the cells it references where the references allow
// (reference_order.cpp).
void evaluate_in_reference_order(EvalContext& ctx);

}  // namespace sheets::formula
