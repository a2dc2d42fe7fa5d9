/*
 * Tests how a grid view's selection is counted, labelled, listed and moved. A selection is the
 * current range (anchor to active) plus any extra ranges. Cells are listed row by row, and a cell
 * covered by several ranges counts once. Jumps and ranges past the view grow its extent, while
 * keyboard movement stays inside the current extent.
 */
#include "grid/selection.h"

#include <gtest/gtest.h>

#include "test_sheet.h"

namespace sheets::grid {
namespace {

using model::CellRef;

// Gives the view an 800×600 grid area, so code that scrolls or fits cells to the visible area has
// a size to work with.
GridView laid_out() {
  GridView view = new_grid_view();
  view.grid_rect = {0, 0, 800, 600};
  return view;
}

// Label and count both use the union of all ranges. For "three overlapping", there are three
// 4-cell strips: B1 lies on the first and second, and B3 on the second and third, so 12 − 2 = 10
// cells.
TEST(Selection, LabelsAndCells) {
  struct Case {
    const char* what;
    std::vector<SelectionRange> ranges;  // extra ranges, then the current one
    std::string label;
    std::size_t cells;
  };
  const Case cases[] = {
      {"single cell", {{{26, 9}, {26, 9}}}, "AA10", 1},
      {"drawn upwards", {{{2, 2}, {0, 0}}}, "A1:C3", 9},
      {"drawn across", {{{0, 2}, {2, 0}}}, "A1:C3", 9},
      {"overlapping ranges", {{{0, 0}, {1, 1}}, {{1, 1}, {2, 2}}}, "7 cells", 7},
      {"same range twice", {{{0, 0}, {1, 1}}, {{1, 1}, {0, 0}}}, "4 cells", 4},
      {"disjoint", {{{1, 1}, {1, 5}}, {{4, 1}, {4, 6}}}, "11 cells", 11},
      {"three overlapping", {{{0, 0}, {3, 0}}, {{1, 0}, {1, 3}}, {{0, 2}, {3, 2}}}, "10 cells", 10},
  };
  for (const Case& c : cases) {
    GridView view = new_grid_view();
    // The last case range becomes anchor/active and the rest become extra_ranges, so each case
    // needs at least one range.
    view.extra_ranges.assign(c.ranges.begin(), c.ranges.end() - 1);
    view.anchor = c.ranges.back().anchor;
    view.active = c.ranges.back().active;
    EXPECT_EQ(selection_label(view), c.label) << c.what;
    EXPECT_EQ(selected_cells(view).size(), c.cells) << c.what;
    EXPECT_EQ(selected_cell_count(view), c.cells) << c.what;
  }
}

// A1:B2 and C3:B2 share B2, which appears once. The order is row-major, as the expected list
// shows. all_ranges keeps each range as drawn (anchor {2,2} first), but the bounds are normalised.
TEST(Selection, SelectedCellsInReadingOrderEachOnce) {
  GridView view = new_grid_view();
  view.extra_ranges = {{{0, 0}, {1, 1}}};
  view.anchor = {2, 2};
  view.active = {1, 1};
  const std::vector<CellRef> expected{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}, {2, 2}};
  EXPECT_EQ(selected_cells(view), expected);
  EXPECT_EQ(selection_bounds(view), (model::CellRange{0, 0, 2, 2}));
  const std::vector<SelectionRange> ranges{{{0, 0}, {1, 1}}, {{2, 2}, {1, 1}}};
  EXPECT_EQ(all_ranges(view), ranges);
}

// Column A covers kMaxRows cells. A6:B-last adds only column B's kMaxRows − 5 cells beyond column
// A. The count has to come from rectangle areas, because listing two million cells would be far
// too slow.
TEST(Selection, CountOfWholeColumnsComesFromTheRectangles) {
  GridView view = new_grid_view();
  select_range(view, 0, 0, 0, model::kMaxRows - 1);
  add_selection_range(view, 0, 5, 1, model::kMaxRows - 1);
  EXPECT_EQ(selected_cell_count(view), std::uint64_t{model::kMaxRows} + (model::kMaxRows - 5));
  EXPECT_EQ(selection_label(view), "2097147 cells");
}

// C2 lies outside the selection and is skipped. B1 and B2 lie in both ranges but are visited once.
// B900001 is found inside the whole-column range without walking every row.
TEST(Selection, VisitsPopulatedCellsOnce) {
  GridView view = new_grid_view();
  TestSheet sheet({{CellRef{0, 0}, "1"}, {CellRef{1, 0}, "2"}, {CellRef{0, 1}, "3"},
                   {CellRef{1, 1}, "4"}, {CellRef{5, 1}, "5"}, {CellRef{1, 900000}, "6"}});
  sheet.show(view);
  view.extra_ranges = {{{0, 0}, {1, 1}}};
  view.anchor = {1, 0};
  view.active = {1, model::kMaxRows - 1};
  std::vector<CellRef> seen;
  for_each_selected_value(view, [&](CellRef cell, const model::CellValue&) { seen.push_back(cell); });
  const std::vector<CellRef> expected{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {1, 900000}};
  EXPECT_EQ(seen, expected);
}

// The jump to Z300 grows the extent past that cell, to 48×307. It also drops the extra ranges and
// the open editor, sets anchor and active to the cell, and scrolls down. row_edges holds one edge
// more than the row count (308 for 307 rows).
TEST(Selection, JumpsGrowTheExtentAndResetTheSelection) {
  GridView view = laid_out();
  view.extra_ranges = {{{0, 0}, {1, 1}}};
  view.editor = CellEditor{"typed", 0, 0, {}};
  set_grid_extent(view, 25, 299);
  EXPECT_EQ(view.extent, (GridExtent{48, 307}));
  EXPECT_TRUE(view.extra_ranges.empty());
  EXPECT_FALSE(view.editor);
  EXPECT_EQ(view.anchor, (CellRef{25, 299}));
  EXPECT_EQ(view.active, (CellRef{25, 299}));
  EXPECT_GT(view.scroll_y, 0.0);
  EXPECT_EQ(view.row_edges.size(), 308u);

  // Only the column count grows here, to 64, because row 3 already lies inside the 307 rows.
  select_range(view, 60, 1, 2, 3);
  EXPECT_EQ(view.extent, (GridExtent{64, 307}));
  EXPECT_EQ(view.anchor, (CellRef{60, 1}));
  EXPECT_EQ(view.active, (CellRef{2, 3}));

  // The extent stops at the workbook's edges.
  set_grid_extent(view, model::kMaxColumns - 1, model::kMaxRows - 1);
  EXPECT_EQ(view.extent, (GridExtent{model::kMaxColumns, model::kMaxRows}));
  // Coordinates past the workbook are clamped to its last cell. The previous current range moves
  // into extra_ranges.
  add_selection_range(view, 0, 0, model::kMaxColumns + 5, model::kMaxRows + 5);
  EXPECT_EQ(view.extent, (GridExtent{model::kMaxColumns, model::kMaxRows}));
  EXPECT_EQ(view.active, (CellRef{model::kMaxColumns - 1, model::kMaxRows - 1}));
  EXPECT_EQ(view.extra_ranges.size(), 1u);
}

// Here the extent keeps its default, so moves stop at column 47 and row 199. Any move, extending
// or not, clears extra_ranges. Extending moves only the active cell.
TEST(Selection, MovementStaysInsideTheExtent) {
  struct Case {
    const char* what;
    CellRef from;
    std::int64_t dcol, drow;
    bool extend;
    CellRef anchor, active;
  };
  const Case cases[] = {
      {"left from column A", {0, 5}, -1, 0, false, {0, 5}, {0, 5}},
      {"down from the last row", {3, 199}, 0, 1, false, {3, 199}, {3, 199}},
      {"far right", {3, 3}, 1000, 0, false, {47, 3}, {47, 3}},
      {"extend keeps the anchor", {3, 3}, 2, -1, true, {3, 3}, {5, 2}},
  };
  for (const Case& c : cases) {
    GridView view = laid_out();
    view.anchor = view.active = c.from;
    view.extra_ranges = {{{9, 9}, {9, 9}}};
    move_active_cell(view, c.dcol, c.drow, c.extend);
    EXPECT_EQ(view.anchor, c.anchor) << c.what;
    EXPECT_EQ(view.active, c.active) << c.what;
    EXPECT_TRUE(view.extra_ranges.empty()) << c.what;
    EXPECT_EQ(view.extent, GridExtent{}) << c.what;
  }
}

// With no editor open, commit returns nothing. Otherwise it returns the text with the editor's
// coordinates and closes the editor.
TEST(Selection, EditorCommitHandsOverTheText) {
  GridView view = new_grid_view();
  EXPECT_EQ(cell_editor_commit(view), std::nullopt);
  view.editor = CellEditor{"=B2+1", 2, 9, {}};
  EXPECT_EQ(cell_editor_commit(view), (PendingEdit{"=B2+1", 2, 9}));
  EXPECT_FALSE(view.editor);
}

}  // namespace
}  // namespace sheets::grid
