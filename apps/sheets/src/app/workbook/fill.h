// Filling cells from cells the user already has: fill down and fill right copy the selection's first row
// or column into the rest of it, references shifted as a copy would shift them; the fill series extends
// the selection that the fill handle was dragged from with what the fill engine detects in it (counts,
// dates, numbered texts, repeated formulas).
//
// Each fill is one `SetCells` on the active sheet, recorded, followed by a refresh; it returns its status
// text, or the framework's refusal when the action was not applied.
//
//   select_range(scope.view, 0, 0, 0, 2);   // A1:A3, A1 holding =B1+1
//   fill_down(scope, doc);                   // A2 =B2+1, A3 =B3+1, {"Filled down A1:A3"}
#pragma once

#include <cstdint>
#include <vector>

#include <crdt/document.h>

#include "app/workbook/command_outcome.h"
#include "fill/fill_series.h"

namespace sheets::grid {
struct GridView;
}

namespace sheets::app {

struct WorkbookScope;

// Commit an open editor first; the selection does not change.
CommandOutcome fill_down(WorkbookScope scope, crdt::Document& doc);
CommandOutcome fill_right(WorkbookScope scope, crdt::Document& doc);

// Performs and clears the grid view's pending fill, if there is one; the selection then spans the
// source and the filled cells.
CommandOutcome apply_fill_series(WorkbookScope scope, crdt::Document& doc);

// Appends the snapshots of column `col`, rows `first` to `last`, top to bottom.
void push_row_snapshot(const grid::GridView& view, std::vector<fill::CellSnapshot>& seeds, std::uint32_t col,
                       std::uint32_t first, std::uint32_t last);
// Appends the snapshots of row `row`, columns `first` to `last`, left to right.
void push_column_snapshot(const grid::GridView& view, std::vector<fill::CellSnapshot>& seeds, std::uint32_t row,
                          std::uint32_t first, std::uint32_t last);

}  // namespace sheets::app
