/*
 * Tests drag_fill_handle_to, which drags the selection's fill handle to a cell in one step.
 * Afterwards no drag is active, pending_fill holds the source and the target or nothing, and the
 * selection covers the source plus the target.
 */
#include "grid/grid_pointer.h"

#include <gtest/gtest.h>

#include "grid/selection.h"

namespace sheets::grid {
namespace {

TEST(GridPointer, FillHandleDragToACell) {
  struct Case {
    const char* what;
    model::CellRange selected;
    model::CellRef to;
    std::optional<FillTarget> fill;
    std::string label;  // the selection afterwards
  };
  const Case cases[] = {
      {"two right, one down: right", {1, 1, 1, 1}, {3, 2}, FillTarget{{1, 1, 1, 1}, {2, 1, 3, 1}}, "B2:D2"},
      {"one right, one down: down", {1, 1, 1, 1}, {2, 2}, FillTarget{{1, 1, 1, 1}, {1, 2, 1, 2}}, "B2:B3"},
      {"a column down", {0, 0, 0, 1}, {0, 4}, FillTarget{{0, 0, 0, 1}, {0, 2, 0, 4}}, "A1:A5"},
      {"back inside the source", {0, 0, 1, 1}, {0, 0}, std::nullopt, "A1:B2"},
      {"up and left of it", {2, 2, 2, 2}, {0, 0}, std::nullopt, "C3"},
  };
  for (const Case& c : cases) {
    GridView view = new_grid_view();
    view.grid_rect = {0, 0, 800, 600};
    select_range(view, c.selected.c0, c.selected.r0, c.selected.c1, c.selected.r1);
    // The fill goes along the axis the pointer moved further, and down on a tie. For example, {3,
    // 2} from B2 is two right and one down, so it fills C2:D2.
    drag_fill_handle_to(view, c.to.col, c.to.row);
    EXPECT_FALSE(view.fill_drag.active) << c.what;
    EXPECT_EQ(view.pending_fill, c.fill) << c.what;
    EXPECT_EQ(selection_label(view), c.label) << c.what;
  }
}

}  // namespace
}  // namespace sheets::grid
