/*
 * Carries out fill down, fill right and the fill series on the active sheet. `fill_from_first`
 * commits any open editor, then walks each column (down) or row (right) of the selection,
 * snapshots its first cell and builds one write per later cell, holding the first cell's input
 * shifted by its distance and the first cell's format. `apply_fill_series` takes the view's
 * pending fill, snapshots each source line with the push helpers and lets the fill engine extend
 * it into the target. Both stop gathering at `kCellWriteBudget`, record every gathered cell as one
 * write on the active sheet and then refresh.
 */
#include "app/workbook/fill.h"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "app/status_texts.h"
#include "app/workbook/cell_writes.h"
#include "app/workbook/commands.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "app/workbook/workbook_model.h"
#include "formula/references.h"
#include "grid/cell_editor.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

using actions::CellItem;
using model::CellRange;

enum class Across : bool { Down, Right };

// Fill down or right: every cell after the first of each column (down) or row (right) receives the
// first one's input, shifted by its distance, with the first one's format.
CommandOutcome fill_from_first(WorkbookScope scope, crdt::Document& doc, Across across) {
  (void)commit_open_editor(scope, doc);
  const CellRange bounds = grid::selection_bounds(scope.view);
  const bool down = across == Across::Down;
  // A selection one row tall (down) or one column wide (right) has no cell after the first, so
  // only a status text is shown and nothing is written.
  if (down ? bounds.r0 >= bounds.r1 : bounds.c0 >= bounds.c1) {
    return shown(down ? status_text::kFillDownNeedsRows : status_text::kFillRightNeedsColumns);
  }
  // Down walks the columns and fills each one's rows; right walks the rows and fills each one's columns.
  const std::uint32_t lines_first = down ? bounds.c0 : bounds.r0;
  const std::uint32_t lines_last = down ? bounds.c1 : bounds.r1;
  const std::uint32_t first = down ? bounds.r0 : bounds.c0;
  const std::uint32_t last = down ? bounds.r1 : bounds.c1;
  std::vector<CellItem> cells;
  // The counters are 64-bit so that `line <= lines_last` still ends when the last line is the
  // largest 32-bit coordinate, where a 32-bit counter would wrap to 0. Once the budget is reached,
  // the rest of the selection is left as it was.
  for (std::uint64_t line = lines_first; line <= lines_last && cells.size() < kCellWriteBudget; ++line) {
    // Going down, `line` is the column and `step` the row; going right, the other way round.
    const auto at = [&](std::uint64_t step) {
      return down ? model::CellRef{static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(step)}
                  : model::CellRef{static_cast<std::uint32_t>(step), static_cast<std::uint32_t>(line)};
    };
    const model::CellRef source = at(first);
    const fill::CellSnapshot seed = cell_snapshot(scope.view, source.col, source.row);
    // A first cell without a format gives its targets a default-constructed format, so every
    // target is written with some format.
    const model::NumberFormat format = seed.format.value_or(model::NumberFormat{});
    for (std::uint64_t step = std::uint64_t{first} + 1; step <= last && cells.size() < kCellWriteBudget; ++step) {
      // For example, first = 0 and step = 2 give distance 2: going down, =B1+1 in A1 becomes =B3+1
      // in A3, shifted by rows only; going right, by columns only.
      const std::int64_t distance = static_cast<std::int64_t>(step - first);
      const model::CellRef target = at(step);
      cells.push_back(CellItem{formula::shift_formula_refs(seed.raw, down ? 0 : distance, down ? distance : 0),
                               target.col, target.row, format});
    }
  }
  const auto done = record_cell_writes(scope.workbook, doc, scope.workbook.derived.active_sheet, std::move(cells));
  // The refresh runs whether or not the framework applied the write.
  refresh_after_change(scope, doc);
  return outcome_of(done, down ? fmt::format(status_text::kFilledDown, grid::selection_label(scope.view))
                               : fmt::format(status_text::kFilledRight, grid::selection_label(scope.view)));
}

}  // namespace

CommandOutcome fill_down(WorkbookScope scope, crdt::Document& doc) { return fill_from_first(scope, doc, Across::Down); }

CommandOutcome fill_right(WorkbookScope scope, crdt::Document& doc) {
  return fill_from_first(scope, doc, Across::Right);
}

CommandOutcome apply_fill_series(WorkbookScope scope, crdt::Document& doc) {
  // The pending fill is cleared at once, so it is used up even when nothing is written or the
  // write is refused.
  std::optional<grid::FillTarget> pending = std::exchange(scope.view.pending_fill, std::nullopt);
  if (!pending) return {};
  const CellRange& source = pending->source;
  const CellRange& target = pending->target;
  // The target starts below the source when the fill goes down, right of it otherwise.
  const bool down = target.r0 > source.r1;
  std::vector<CellItem> cells;
  std::vector<fill::CellSnapshot> seeds;
  const std::uint32_t lines_first = down ? source.c0 : source.r0;
  const std::uint32_t lines_last = down ? source.c1 : source.r1;
  for (std::uint64_t line = lines_first; line <= lines_last && cells.size() < kCellWriteBudget; ++line) {
    const auto at_line = static_cast<std::uint32_t>(line);
    // The seeds are reused for each source line and hold only that line's cells.
    seeds.clear();
    if (down) {
      // Going down, each line is a source column, and its rows `r0` to `r1` are the seeds.
      push_row_snapshot(scope.view, seeds, at_line, source.r0, source.r1);
    } else {
      push_column_snapshot(scope.view, seeds, at_line, source.c0, source.c1);
    }
    const std::uint64_t length = down ? target.height() : target.width();
    // The loop condition keeps `cells.size()` below the budget, so the subtraction cannot wrap.
    // For example, with a budget of 100, 90 cells already gathered and a target 20 long, only 10
    // are asked for.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, kCellWriteBudget - cells.size()));
    std::vector<fill::FillCell> filled = fill::detect_fill_series(seeds, count, down ? 0 : 1, down ? 1 : 0);
    // The engine may return fewer cells than asked; the k-th one goes to the k-th cell of the
    // target along the fill.
    for (std::size_t k = 0; k < filled.size(); ++k) {
      const std::uint32_t col = down ? at_line : offset_coordinate(target.c0, k);
      const std::uint32_t row = down ? offset_coordinate(target.r0, k) : at_line;
      cells.push_back(CellItem{std::move(filled[k].raw), col, row, filled[k].format});
    }
  }
  // When the engine filled nothing, neither a write nor a refresh happens.
  if (cells.empty()) return {};
  const auto done = record_cell_writes(scope.workbook, doc, scope.workbook.derived.active_sheet, std::move(cells));
  refresh_after_change(scope, doc);
  // A refused write keeps the selection as it was.
  if (!done) return refusal_of(done);
  grid::select_range(scope.view, source.c0, source.r0, target.c1, target.r1);
  return shown(fmt::format(status_text::kFilled, grid::selection_label(scope.view)));
}

void push_row_snapshot(const grid::GridView& view, std::vector<fill::CellSnapshot>& seeds, std::uint32_t col,
                       std::uint32_t first, std::uint32_t last) {
  // The 64-bit counter keeps the loop from wrapping when `last` is the largest 32-bit row.
  for (std::uint64_t row = first; row <= last; ++row) {
    seeds.push_back(cell_snapshot(view, col, static_cast<std::uint32_t>(row)));
  }
}

void push_column_snapshot(const grid::GridView& view, std::vector<fill::CellSnapshot>& seeds, std::uint32_t row,
                          std::uint32_t first, std::uint32_t last) {
  for (std::uint64_t col = first; col <= last; ++col) {
    seeds.push_back(cell_snapshot(view, static_cast<std::uint32_t>(col), row));
  }
}

}  // namespace sheets::app
