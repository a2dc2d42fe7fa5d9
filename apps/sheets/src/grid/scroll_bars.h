// The grid's two scroll bars: where their tracks lie and where the thumb sits on each. The painter draws
// these rectangles and the pointer handling presses and drags them, so both read the same geometry.
//
// The horizontal track runs under the cells area (from its left to its right edge, from its bottom to the
// grid's bottom); the vertical one beside it (from the cells' right edge to the grid's right edge, from
// the cells' top to their bottom). A thumb's length shows how much of the content is visible, never less
// than 28 x zoom; it spans the track less 2 pixels on each side across the axis.
//
//   const kesp_ui::Rect track = scroll_track(view, ScrollAxis::Horizontal);
//   const kesp_ui::Rect thumb = thumb_rect(view, ScrollAxis::Horizontal);   // inside `track`
#pragma once

#include <cstdint>

#include <kesp_ui/geometry.h>

#include "grid/grid_view.h"

namespace sheets::grid {

inline constexpr double kMinThumbLength = 28.0;  // times zoom
inline constexpr double kThumbInset = 2.0;

kesp_ui::Rect scroll_track(const GridView& view, ScrollAxis axis);
kesp_ui::Rect thumb_rect(const GridView& view, ScrollAxis axis);

}  // namespace sheets::grid
