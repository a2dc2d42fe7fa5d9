// Reference ordering: the order in which a sheet's formula cells are computed, each after the formula
// cells it references, found by a depth-first walk with an explicit stack.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "formula/eval_state.h"
#include "formula/evaluator.h"

namespace sheets::formula {

using model::CellRange;
using model::CellRef;
using model::CellValue;

namespace {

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

// The cells (in reading order) ordered by column, rows ascending within each: counted into place, as a
// sheet's formulas fill a few columns, unless the columns are too many to count.
std::vector<std::uint32_t> by_column_in_order(const EvalState& st, std::span<const std::uint32_t> cells) {
  std::uint32_t last_col = 0;
  for (const std::uint32_t i : cells) last_col = std::max(last_col, st.cells[i].first.col);
  std::vector<std::uint32_t> out(cells.begin(), cells.end());
  if (last_col >= model::kMaxColumns) {
    std::stable_sort(out.begin(), out.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return st.cells[a].first.col < st.cells[b].first.col; });
    return out;
  }
  std::vector<std::uint32_t> starts(std::size_t{last_col} + 2, 0);
  for (const std::uint32_t i : cells) ++starts[st.cells[i].first.col + 1];
  for (std::size_t col = 1; col < starts.size(); ++col) starts[col] += starts[col - 1];
  for (const std::uint32_t i : cells) out[starts[st.cells[i].first.col]++] = i;
  return out;
}

}  // namespace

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
    sorted_by_column = by_column_in_order(st, formulas);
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
    const ParseResult* kept = st.kept_tree(cell);
    ParseResult tree = kept != nullptr ? ParseResult{} : parse_formula(st.inputs[cell].raw.substr(1), st.parser);
    const ParseResult& read = kept != nullptr ? *kept : tree;
    const auto refs_begin = static_cast<std::uint32_t>(refs.size());
    if (read) {
      found.clear();
      collect_references(*read, scratch, found);
      for (const FormulaExpr* ref : found) {
        refs.push_back(*reference_bounds(*ref));
      }
    }
    Frame frame{cell, refs_begin, refs_begin};
    const std::uint32_t child = next_child(frame, static_cast<std::uint32_t>(refs.size()));
    if (child == kNoCell) {
      refs.resize(refs_begin);
      evaluate_settled(ctx, cell, kept != nullptr ? nullptr : &tree);
      return kNoCell;
    }
    if (kept == nullptr) {
      st.parsed.insert_or_assign(cell, std::move(tree));
    }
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
