/*
 * Routes pointer presses, moves and wheel turns on the grid to scroll bars, formula pointing,
 * border resizing, the fill handle, headers and cells. A press tries each handler in a fixed order
 * and stops at the first that claims it; that handler records a drag in the view (`thumb_drag`,
 * `resize_drag`, `fill_drag`, `drag_selecting`, `pointing`). Moves then go to whichever drag is
 * active, and `end_pointer_drag` clears every drag. When a fill drag ends, `fill_target` turns it
 * into `pending_fill` and the selection is reset to cover source and target.
 */
#include "grid/grid_pointer.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "grid/cell_editor.h"
#include "grid/scroll_bars.h"
#include "grid/selection.h"

namespace sheets::grid {
namespace {

// After one of these a click in a formula names a cell instead of selecting it.
constexpr std::string_view kPointAfter = "%&(*+,-/:<=>^";

bool horizontal(ScrollAxis axis) { return axis == ScrollAxis::Horizontal; }

// These helpers map one axis onto points and rectangles, so the scroll-bar code below is written
// once for both bars.
double along(ScrollAxis axis, double x, double y) { return horizontal(axis) ? x : y; }
double start_of(ScrollAxis axis, const kesp_ui::Rect& r) { return horizontal(axis) ? r.x0 : r.y0; }
double length_of(ScrollAxis axis, const kesp_ui::Rect& r) { return horizontal(axis) ? r.width() : r.height(); }

double largest_scroll(const GridView& view, ScrollAxis axis) {
  return horizontal(axis) ? max_scroll_x(view).first : max_scroll_y(view).first;
}

double& scroll_of(GridView& view, ScrollAxis axis) { return horizontal(axis) ? view.scroll_x : view.scroll_y; }

// How far the scroll moves for one pixel of thumb travel: the track the thumb can travel along, at least 1.
double thumb_travel(const GridView& view, ScrollAxis axis) {
  // Track minus thumb is how far the thumb can move; the floor of 1 keeps the divisions finite
  // when the thumb fills the track. Example: track 400, thumb 100, largest scroll 3000 gives 300,
  // so one pixel of thumb moves 10 pixels of content.
  return std::max(length_of(axis, scroll_track(view, axis)) - length_of(axis, thumb_rect(view, axis)), 1.0);
}

// A press on a track: a press beside the thumb first moves the thumb's middle under the pointer, then
// the thumb is dragged from there.
bool press_scroll_bar(GridView& view, double x, double y) {
  for (const ScrollAxis axis : {ScrollAxis::Horizontal, ScrollAxis::Vertical}) {
    const kesp_ui::Rect track = scroll_track(view, axis);
    if (!track.contains({x, y})) continue;
    const kesp_ui::Rect thumb = thumb_rect(view, axis);
    const double p = along(axis, x, y);
    const double largest = largest_scroll(view, axis);
    if (p < start_of(axis, thumb) || p >= start_of(axis, thumb) + length_of(axis, thumb)) {
      // With those numbers, a press at 250 on a track starting at 0 gives middle 150, so the
      // scroll becomes 3000 * 150 / 300 = 1500, clamped to [0, largest].
      const double middle = p - start_of(axis, track) - length_of(axis, thumb) / 2;
      scroll_of(view, axis) = std::clamp(largest * middle / thumb_travel(view, axis), 0.0, largest);
    }
    // The drag starts from the press point and the scroll after any jump, and `move_thumb` then
    // adds only the pointer's travel from there.
    view.thumb_drag = ThumbDrag{p, scroll_of(view, axis), axis};
    return true;
  }
  return false;
}

bool in_point_mode(const GridView& view) {
  if (!editor_is_formula(view)) return false;
  if (view.pointed_ref) return true;
  const CellEditor& editor = *view.editor;
  // The caret is clamped to the text length, so `caret - 1` always indexes inside the text.
  const std::size_t caret = std::min<std::size_t>(editor.core.caret, editor.text.size());
  // Example: for the text "=SUM(" with the caret at the end, the character before it is '(', so a
  // click names a cell.
  return caret > 0 && kPointAfter.find(editor.text[caret - 1]) != std::string_view::npos;
}

bool press_point_mode(GridView& view, double x, double y) {
  if (!in_point_mode(view)) return false;
  const auto cell = hit_test_cell(view, x, y);
  // A click on the cell being edited is not pointing, so the press falls through to the later
  // handlers.
  if (!cell || (cell->col == view.editor->col && cell->row == view.editor->row)) return false;
  point_at_cell(view, cell->col, cell->row);
  return true;
}

// The first edge (index >= 1 into `edges`, the right or bottom edge of entry index - 1) within `grab`
// of `at`, in content coordinates; edges past `limit` are not offered.
std::optional<std::uint32_t> border_near(const std::vector<double>& edges, double at, double grab, double limit) {
  if (edges.size() < 2) return std::nullopt;
  // The search starts at index 1 because edge 0 is the leading edge of the first entry, which
  // nobody can drag. Example: edges {0, 100, 200}, at 198, grab 4 finds 200 at index 2 and returns
  // entry 1.
  const auto first = std::lower_bound(edges.begin() + 1, edges.end(), at - grab);
  if (first == edges.end() || *first > at + grab || *first > limit) return std::nullopt;
  return static_cast<std::uint32_t>(first - edges.begin() - 1);
}

bool in_column_header(const GridView& view, double x, double y) {
  return y >= view.grid_rect.y0 && y < grid_origin_y(view) && x >= grid_origin_x(view) && x < view.grid_rect.x1;
}

bool in_row_header(const GridView& view, double x, double y) {
  return x >= view.grid_rect.x0 && x < grid_origin_x(view) && y >= grid_origin_y(view) && y < view.grid_rect.y1;
}

bool press_border(GridView& view, double x, double y) {
  const double grab = kBorderGrab * view.zoom;
  if (in_column_header(view, x, y)) {
    // The pointer is turned into content coordinates; `limit` is the visible end in the same
    // coordinates, so borders scrolled past the view are not offered.
    const double at = x - grid_origin_x(view) + view.scroll_x;
    const double limit = view.grid_rect.x1 - grid_origin_x(view) + view.scroll_x;
    if (const auto col = border_near(view.column_edges, at, grab, limit)) {
      // The drag keeps the press position and the starting width; `move_border` adds the pointer's
      // travel to that width.
      view.resize_drag = ResizeDrag{ResizeAxis::Column, *col, x, column_width(view, *col)};
      return true;
    }
  } else if (in_row_header(view, x, y)) {
    const double at = y - grid_origin_y(view) + view.scroll_y;
    const double limit = view.grid_rect.y1 - grid_origin_y(view) + view.scroll_y;
    if (const auto row = border_near(view.row_edges, at, grab, limit)) {
      view.resize_drag = ResizeDrag{ResizeAxis::Row, *row, y, row_height(view, *row)};
      return true;
    }
  }
  return false;
}

void commit_editor(GridView& view, std::vector<PendingEdit>& pending) {
  if (auto edit = cell_editor_commit(view)) pending.push_back(std::move(*edit));
}

bool press_fill_handle(GridView& view, std::vector<PendingEdit>& pending, double x, double y) {
  const auto handle = fill_handle_rect(view);
  // The handle's rectangle is grown by `kFillHandleGrab`, so a small handle is still easy to hit.
  if (!handle || !handle->inflate(kFillHandleGrab, kFillHandleGrab).contains({x, y})) return false;
  commit_editor(view, pending);
  const model::CellRange source = selection_bounds(view);
  // The target starts at the source's bottom-right corner, for which `fill_target` gives nothing,
  // so a press with no move fills nothing.
  view.fill_drag = FillDrag{true, source, {source.c1, source.r1}};
  return true;
}

// A header press selects whole columns or rows: Control keeps the current range as an extra one, Shift
// extends from the anchor.
bool press_header(GridView& view, bool shift, bool control, std::vector<PendingEdit>& pending, double x, double y) {
  const kesp_ui::Rect area = cells_area(view);
  // The header is cut at the cells area's edge, so a press past it is not taken as a column or
  // row.
  const bool column = in_column_header(view, x, y) && x < area.x1;
  const bool row = in_row_header(view, x, y) && y < area.y1;
  if (!column && !row) return false;
  // The column or row under the press: the cell it names at the cells' first row or column.
  const auto cell = column ? hit_test_cell(view, x, area.y0) : hit_test_cell(view, area.x0, y);
  if (!cell) return false;
  commit_editor(view, pending);
  // With Control, the current range is kept as an extra range before the new one begins.
  if (control) view.extra_ranges.push_back(SelectionRange{view.anchor, view.active});
  if (column) {
    if (!shift) {
      view.anchor.col = cell->col;
      if (!control) view.extra_ranges.clear();
    }
    // The anchor goes to the last row and the active cell to row 0, so the range spans the whole
    // column; with Shift the anchor's column stays, which extends the selection across columns.
    view.anchor.row = view.extent.rows - 1;
    view.active = {cell->col, 0};
  } else {
    if (!shift) {
      view.anchor.row = cell->row;
      if (!control) view.extra_ranges.clear();
    }
    view.anchor.col = view.extent.columns - 1;
    view.active = {0, cell->row};
  }
  // From here on, moves extend the selection through `move_selecting`.
  view.drag_selecting = true;
  return true;
}

bool press_cell(GridView& view, bool shift, bool control, std::vector<PendingEdit>& pending, double x, double y) {
  const auto cell = hit_test_cell(view, x, y);
  if (!cell) return false;
  commit_editor(view, pending);
  // Control starts a new range at the cell and keeps the old one; Shift keeps the anchor, so only
  // the active end moves.
  if (control) {
    view.extra_ranges.push_back(SelectionRange{view.anchor, view.active});
    view.anchor = *cell;
  } else if (!shift) {
    view.extra_ranges.clear();
    view.anchor = *cell;
  }
  view.active = *cell;
  view.drag_selecting = true;
  return true;
}

bool move_thumb(GridView& view, double x, double y) {
  if (!view.thumb_drag.axis) return false;
  const ScrollAxis axis = *view.thumb_drag.axis;
  const double p = along(axis, x, y);
  const double largest = largest_scroll(view, axis);
  // With a ratio of 10 pixels of scroll per pixel of thumb, 30 pixels of pointer travel adds 300
  // to the scroll at the drag's start.
  scroll_of(view, axis) = std::clamp(
      view.thumb_drag.start_scroll + largest * (p - view.thumb_drag.start) / thumb_travel(view, axis), 0.0, largest);
  return true;
}

bool move_fill(GridView& view, double x, double y) {
  if (!view.fill_drag.active) return false;
  const auto cell = hit_test_cell(view, x, y);
  if (!cell) return false;
  view.fill_drag.target = *cell;
  return true;
}

bool move_pointing(GridView& view, double x, double y) {
  if (!view.pointing) return false;
  // During pointing every move is claimed, even one off the cells, so no other drag acts on it.
  if (const auto cell = hit_test_cell(view, x, y); cell && view.pointed_ref) point_range_to(view, cell->col, cell->row);
  return true;
}

bool move_border(GridView& view, double x, double y) {
  const ResizeDrag& drag = view.resize_drag;
  if (drag.axis == ResizeAxis::None) return false;
  const bool column = drag.axis == ResizeAxis::Column;
  const double least = (column ? kMinResizeWidth : kMinResizeHeight) * view.zoom;
  // The size is floored at the zoomed minimum but stored divided by the zoom, so explicit sizes
  // stay independent of zoom. The edges are rebuilt and the scroll clamped afterwards, because a
  // shrink can leave the scroll past the new end.
  const double size = std::max(drag.start_size + ((column ? x : y) - drag.start), least);
  auto& sizes = column ? view.explicit_column_widths : view.explicit_row_heights;
  sizes[drag.index] = size / view.zoom;
  rebuild_edges(view);
  clamp_scroll(view);
  return true;
}

bool move_selecting(GridView& view, double x, double y) {
  if (!view.drag_selecting) return false;
  const auto cell = hit_test_cell(view, x, y);
  // A move that stays on the active cell reports nothing handled.
  if (!cell || *cell == view.active) return false;
  view.active = *cell;
  return true;
}

}  // namespace

bool grid_pointer_down(GridView& view, bool shift, bool control, std::vector<PendingEdit>& pending, double x,
                       double y) {
  // The position is recorded even for a press outside the grid.
  view.last_pointer = {x, y};
  if (!view.grid_rect.contains({x, y})) return false;
  // The order decides what wins when areas overlap: scroll bars come first, and point mode comes
  // before borders and cells, so a click in a formula names a cell. The fill handle is tried only
  // without modifiers, so Shift or Control on it selects instead.
  const bool handled = press_scroll_bar(view, x, y) || press_point_mode(view, x, y) || press_border(view, x, y) ||
                       (!shift && !control && press_fill_handle(view, pending, x, y)) ||
                       press_header(view, shift, control, pending, x, y) ||
                       press_cell(view, shift, control, pending, x, y);
  return handled;
}

bool grid_pointer_move(GridView& view, double x, double y) {
  view.last_pointer = {x, y};
  const bool handled = move_thumb(view, x, y) || move_fill(view, x, y) || move_pointing(view, x, y) ||
                       move_border(view, x, y) || move_selecting(view, x, y);
  return handled;
}

void end_pointer_drag(GridView& view) {
  view.resize_drag = {};
  view.thumb_drag = {};
  view.drag_selecting = false;
  view.pointing = false;
  // Every other drag is cleared first; `std::exchange` resets the fill drag even when
  // `fill_target` yields nothing.
  if (!view.fill_drag.active) return;
  const FillDrag drag = std::exchange(view.fill_drag, FillDrag{});
  if (auto fill = fill_target(drag.source, drag.target)) {
    view.pending_fill = fill;
    view.extra_ranges.clear();
    // After a fill, the selection runs from the source's top-left to the target's bottom-right.
    view.anchor = {fill->source.c0, fill->source.r0};
    view.active = {fill->target.c1, fill->target.r1};
  }
}

void select_and_edit_at(GridView& view, double x, double y) {
  const auto cell = hit_test_cell(view, x, y);
  if (!cell) return;
  view.extra_ranges.clear();
  view.anchor = *cell;
  view.active = *cell;
  open_editor(view);
}

void drag_fill_handle_to(GridView& view, std::uint32_t col, std::uint32_t row) {
  const model::CellRange source = selection_bounds(view);
  // This runs the same fill as a drag released on that cell, without any pointer events.
  view.fill_drag = FillDrag{true, source, {col, row}};
  end_pointer_drag(view);
}

void grid_wheel(GridView& view, const kesp_ui::WheelEvent& wheel, double scale_factor) {
  // Pixel deltas are divided by the scale factor; line deltas are multiplied by `kWheelLine`. Both
  // are negated before scrolling.
  if (wheel.unit == kesp_ui::WheelEvent::Unit::Pixels) {
    scroll_by(view, -wheel.dx / scale_factor, -wheel.dy / scale_factor);
  } else {
    scroll_by(view, -kWheelLine * wheel.dx, -kWheelLine * wheel.dy);
  }
}

}  // namespace sheets::grid
