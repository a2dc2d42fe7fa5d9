/*
 * Computes scroll-bar geometry: each track lies between the cells area and the grid rect's edge,
 * and the thumb follows content, visible length and scroll.
 */
#include "grid/scroll_bars.h"

#include <algorithm>

namespace sheets::grid {

kesp_ui::Rect scroll_track(const GridView& view, ScrollAxis axis) {
  const kesp_ui::Rect area = cells_area(view);
  if (axis == ScrollAxis::Horizontal) return {area.x0, area.y1, area.x1, view.grid_rect.y1};
  return {area.x1, area.y0, view.grid_rect.x1, area.y1};
}

kesp_ui::Rect thumb_rect(const GridView& view, ScrollAxis axis) {
  const bool horizontal = axis == ScrollAxis::Horizontal;
  const kesp_ui::Rect track = scroll_track(view, axis);
  const kesp_ui::Rect area = cells_area(view);
  const double length_of_track = horizontal ? track.width() : track.height();
  const std::vector<double>& edges = horizontal ? view.column_edges : view.row_edges;
  const double content = edges.empty() ? 0.0 : edges.back();
  const double visible = horizontal ? area.width() : area.height();
  const double scroll = horizontal ? view.scroll_x : view.scroll_y;

  double length = length_of_track;
  double offset = 0.0;
  if (content > visible) {
    // 500 visible of 2000 on a 500 track gives 125, at least kMinThumbLength times zoom; the
    // offset maps scroll 0 to content - visible onto the free track, so scroll 750 puts it at 750
    // × 375 / 1500 = 187.5.
    length = std::min(std::max(visible * length_of_track / content, kMinThumbLength * view.zoom), length_of_track);
    offset = scroll * (length_of_track - length) / (content - visible);
  }
  if (horizontal) {
    return {track.x0 + offset, track.y0 + kThumbInset, track.x0 + offset + length, track.y1 - kThumbInset};
  }
  return {track.x0 + kThumbInset, track.y0 + offset, track.x1 - kThumbInset, track.y0 + offset + length};
}

}  // namespace sheets::grid
