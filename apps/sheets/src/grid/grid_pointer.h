// What the pointer does on the grid: presses on the scroll bars, on column and row borders, on the fill
// handle, on headers and on cells; drags of each of those; clicks that point at cells while a formula is
// typed; the release that ends every drag; double clicks; and the wheel. Positions are window pixels
// (the caller has divided by the window's scale factor). Typed cells are not written here: a press that
// closes the editor appends its text to `pending`, and the caller commits the list once the event is
// handled.
//
// A press starts at most one drag (thumb, border, fill handle, or selecting cells), and the next primary
// release ends it. The end of a fill-handle drag leaves the fill it asks for in `pending_fill`.
//
//   std::vector<PendingEdit> pending;
//   grid_pointer_down(view, false, false, pending, 60, 115);   // A1 selected, dragging
//   grid_pointer_move(view, 280, 170);                         // A1:C3
//   end_pointer_drag(view);
#pragma once

#include <cstdint>
#include <vector>

#include <kesp_ui/events.h>

#include "grid/grid_view.h"
#include "grid/pending_edit.h"

namespace sheets::grid {

inline constexpr double kBorderGrab = 4.0;        // times zoom, on either side of an edge
inline constexpr double kMinResizeWidth = 40.0;   // times zoom
inline constexpr double kMinResizeHeight = 18.0;  // times zoom
inline constexpr double kFillHandleGrab = 3.0;    // pixels around the handle's square
inline constexpr double kWheelLine = 48.0;        // pixels per line step

// A primary press; `control` is either primary modifier. Whether the grid took it.
bool grid_pointer_down(GridView& view, bool shift, bool control, std::vector<PendingEdit>& pending, double x,
                       double y);
// A pointer move, with or without a button; every move is stored as the last pointer position. Whether a
// drag or point mode took it.
bool grid_pointer_move(GridView& view, double x, double y);
// Ends every drag; the end of a fill-handle drag records the fill it asks for and selects the source and
// the target together.
void end_pointer_drag(GridView& view);

// The double click: selects the cell under (x, y) alone and opens the editor with its input.
void select_and_edit_at(GridView& view, double x, double y);
// A whole fill-handle drag from the selection to (col, row), released at once.
void drag_fill_handle_to(GridView& view, std::uint32_t col, std::uint32_t row);

// Scrolls by the wheel's pixels (divided by the scale factor) or by 48 pixels a line, against the
// wheel's direction.
void grid_wheel(GridView& view, const kesp_ui::WheelEvent& wheel, double scale_factor);

}  // namespace sheets::grid
