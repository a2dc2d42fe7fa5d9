/*
 * Keeps and queries the selection: the current range is the view's anchor and active cell, and
 * extra_ranges holds earlier ranges. make_current clamps nothing itself but grows the extent past
 * the new cells, cancels the editor and scrolls the active cell into view; move_active_cell
 * instead clamps to the current extent. all_ranges lists the earlier ranges then the current one,
 * and the queries that count, list or visit cells take a cell shared by several ranges once.
 */
#include "grid/selection.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace sheets::grid {
namespace {

using model::CellRange;

// Clamps into 0 to count - 1, or 0 when count is 0: -3 gives 0, 120 with count 100 gives 99.
std::uint32_t clamp_to(std::int64_t value, std::uint32_t count) {
  if (count == 0 || value < 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(value, std::int64_t{count} - 1));
}

model::CellRef in_grid(std::uint32_t col, std::uint32_t row) {
  return {std::min(col, model::kMaxColumns - 1), std::min(row, model::kMaxRows - 1)};
}

// The margins are added in 64 bits so a cell at the sheet's last column or row cannot wrap.
void grow_to_reach(GridView& view, std::uint32_t max_col, std::uint32_t max_row) {
  grow_extent(view, std::uint64_t{max_col} + kExtentMarginColumns, std::uint64_t{max_row} + kExtentMarginRows);
}

void make_current(GridView& view, model::CellRef anchor, model::CellRef active) {
  grow_to_reach(view, std::max(anchor.col, active.col), std::max(anchor.row, active.row));
  view.anchor = anchor;
  view.active = active;
  cancel_editor(view);
  scroll_active_into_view(view);
}

}  // namespace

model::CellRange range_bounds(const SelectionRange& range) { return model::CellRange::spanning(range.anchor, range.active); }

bool cell_in_rect(std::uint32_t col, std::uint32_t row, const SelectionRange& range) {
  return range_bounds(range).contains(col, row);
}

void set_grid_extent(GridView& view, std::uint32_t col, std::uint32_t row) {
  const model::CellRef cell = in_grid(col, row);
  view.extra_ranges.clear();
  make_current(view, cell, cell);
}

// Clamped to the current extent, which this does not grow; with extend the anchor stays, so the
// range stretches from it.
void move_active_cell(GridView& view, std::int64_t dcol, std::int64_t drow, bool extend) {
  view.extra_ranges.clear();
  view.active.col = clamp_to(std::int64_t{view.active.col} + dcol, view.extent.columns);
  view.active.row = clamp_to(std::int64_t{view.active.row} + drow, view.extent.rows);
  if (!extend) view.anchor = view.active;
  scroll_active_into_view(view);
}

void select_range(GridView& view, std::uint32_t anchor_col, std::uint32_t anchor_row, std::uint32_t active_col,
                  std::uint32_t active_row) {
  view.extra_ranges.clear();
  make_current(view, in_grid(anchor_col, anchor_row), in_grid(active_col, active_row));
}

void add_selection_range(GridView& view, std::uint32_t anchor_col, std::uint32_t anchor_row,
                         std::uint32_t active_col, std::uint32_t active_row) {
  // The current range joins the extra ranges before the new one replaces it.
  view.extra_ranges.push_back(SelectionRange{view.anchor, view.active});
  make_current(view, in_grid(anchor_col, anchor_row), in_grid(active_col, active_row));
}

std::vector<SelectionRange> all_ranges(const GridView& view) {
  std::vector<SelectionRange> ranges = view.extra_ranges;
  ranges.push_back(SelectionRange{view.anchor, view.active});
  return ranges;
}

// With several ranges a set drops cells already listed, keeping first-seen order; one range cannot
// repeat a cell. 64-bit counters keep the loops finite when a bound is the largest 32-bit value.
std::vector<model::CellRef> selected_cells(const GridView& view) {
  std::vector<model::CellRef> cells;
  std::set<model::CellRef> seen;
  const bool several = !view.extra_ranges.empty();
  for (const SelectionRange& range : all_ranges(view)) {
    const CellRange r = range_bounds(range);
    for (std::uint64_t row = r.r0; row <= r.r1; ++row) {
      for (std::uint64_t col = r.c0; col <= r.c1; ++col) {
        const model::CellRef cell{static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row)};
        if (several && !seen.insert(cell).second) continue;
        cells.push_back(cell);
      }
    }
  }
  return cells;
}

model::CellRange selection_bounds(const GridView& view) {
  CellRange bounds = range_bounds(SelectionRange{view.anchor, view.active});
  for (const SelectionRange& range : view.extra_ranges) {
    const CellRange r = range_bounds(range);
    bounds = {std::min(bounds.c0, r.c0), std::min(bounds.r0, r.r0), std::max(bounds.c1, r.c1),
              std::max(bounds.r1, r.r1)};
  }
  return bounds;
}

// Several ranges give a count such as "7 cells", a single cell its name, otherwise corners (c0,
// r0) and (c1, r1) joined by a colon.
std::string selection_label(const GridView& view) {
  if (!view.extra_ranges.empty()) return fmt::format("{} cells", selected_cell_count(view));
  if (view.anchor == view.active) return model::cell_a1_name(view.active.col, view.active.row);
  const CellRange r = range_bounds(SelectionRange{view.anchor, view.active});
  return fmt::format("{}:{}", model::cell_a1_name(r.c0, r.r0), model::cell_a1_name(r.c1, r.r1));
}

std::uint64_t selected_cell_count(const GridView& view) {
  const std::vector<SelectionRange> ranges = all_ranges(view);
  if (ranges.size() == 1) return range_bounds(ranges.front()).area();
  // Area of the union: cut the plane at every rectangle edge and add up the pieces some rectangle covers.
  std::vector<CellRange> rects;
  std::vector<std::uint64_t> xs;
  std::vector<std::uint64_t> ys;
  for (const SelectionRange& range : ranges) {
    const CellRange r = range_bounds(range);
    rects.push_back(r);
    xs.insert(xs.end(), {r.c0, std::uint64_t{r.c1} + 1});
    ys.insert(ys.end(), {r.r0, std::uint64_t{r.r1} + 1});
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::uint64_t count = 0;
  // A piece's lower corner decides for it, as no rectangle edge crosses a piece. For cols 0-1 rows
  // 0-1 and cols 1-2 rows 1-2 the cuts are 0 to 3 each way and 7 of the 9 pieces are covered.
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      const bool covered = std::any_of(rects.begin(), rects.end(), [&](const CellRange& r) {
        return xs[i] >= r.c0 && xs[i] <= r.c1 && ys[j] >= r.r0 && ys[j] <= r.r1;
      });
      if (covered) count += (xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]);
    }
  }
  return count;
}

// Per range it binary-searches the row-major values to the range's first cell and walks to the end
// of its last row, skipping columns outside the range and cells an earlier range covers, so each
// value is visited once; the walk passes every stored value in those rows.
void for_each_selected_value(const GridView& view,
                             const std::function<void(model::CellRef, const model::CellValue&)>& visit) {
  const std::vector<SelectionRange> ranges = all_ranges(view);
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    const CellRange r = range_bounds(ranges[k]);
    // Values are in reading order: start at the range's first cell and stop after its last row.
    const auto values = view.data.values();
    auto it = std::lower_bound(values.begin(), values.end(), model::CellRef{r.c0, r.r0},
                               [](const auto& entry, const model::CellRef& key) {
                                 return formula::row_major_less(entry.first, key);
                               });
    for (; it != values.end() && it->first.row <= r.r1; ++it) {
      const model::CellRef cell = it->first;
      if (cell.col < r.c0 || cell.col > r.c1) continue;
      const bool seen_before = std::any_of(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(k),
                                           [&](const SelectionRange& earlier) { return cell_in_rect(cell.col, cell.row, earlier); });
      if (!seen_before) visit(cell, it->second);
    }
  }
}

}  // namespace sheets::grid
