// The selection: the current range (anchor and active cell) and the extra ranges of a multiple
// selection, the operations that move or replace it, and what is derived from it (the cells, the bounds,
// the label). Every jump grows the extent to keep 4 columns and 8 rows beyond the cell, within the
// workbook's grid.
//
// The summary helpers (`selected_cell_count`, `for_each_selected_value`) cost what the ranges' rectangles
// and the populated cells inside them cost, not the number of selected cells, so a whole column can be
// summed every frame; `selected_cells` lists every cell and is for callers that need the list.
//
//   select_range(view, 2, 2, 0, 0);
//   selection_label(view);             // "A1:C3"
//   add_selection_range(view, 4, 1, 4, 6);
//   selection_label(view);             // "15 cells"
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "grid/grid_view.h"
#include "grid/pending_edit.h"

namespace sheets::grid {

// The rectangle a range covers, corners ordered.
model::CellRange range_bounds(const SelectionRange& range);
bool cell_in_rect(std::uint32_t col, std::uint32_t row, const SelectionRange& range);

// Selects the single cell: grows the extent, empties the extra ranges, closes the editor without
// committing, scrolls the cell into view.
void set_grid_extent(GridView& view, std::uint32_t col, std::uint32_t row);
// Keyboard movement inside the extent (which does not grow); `extend` keeps the anchor.
void move_active_cell(GridView& view, std::int64_t dcol, std::int64_t drow, bool extend);
void select_range(GridView& view, std::uint32_t anchor_col, std::uint32_t anchor_row, std::uint32_t active_col,
                  std::uint32_t active_row);
// Pushes the current range onto the extra ranges and makes the given range current.
void add_selection_range(GridView& view, std::uint32_t anchor_col, std::uint32_t anchor_row,
                         std::uint32_t active_col, std::uint32_t active_row);

// The extra ranges in order, then the current range.
std::vector<SelectionRange> all_ranges(const GridView& view);
// Every selected cell once, range by range, each range row by row.
std::vector<model::CellRef> selected_cells(const GridView& view);
model::CellRange selection_bounds(const GridView& view);
// "B2", "A1:C3", or "{} cells" for a multiple selection.
std::string selection_label(const GridView& view);

// The number of distinct selected cells, from the rectangles alone.
std::uint64_t selected_cell_count(const GridView& view);
// Calls `visit` once for every populated cell (a cell with an input in `view.data`) inside the selection.
void for_each_selected_value(const GridView& view,
                             const std::function<void(model::CellRef, const model::CellValue&)>& visit);

}  // namespace sheets::grid
