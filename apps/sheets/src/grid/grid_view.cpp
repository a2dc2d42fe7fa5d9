/*
 * Keeps the grid's geometry as cumulative edge lists: `rebuild_edges` sums explicit, fitted or
 * default sizes into them, and positions, hit tests and visible ranges read from them. Zoom,
 * metrics, extent and fit changes that alter sizes rebuild the edges before anything reads them.
 * Scrolling stays inside the content through `clamp_scroll`, which waits until the grid rect
 * exceeds its headers. `update_column_fit` compares a `ColumnFit` snapshot with the current width
 * source to decide when per-column maxima must be taken again.
 */
#include "grid/grid_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sheets::grid {
namespace {

// Narrows a 64-bit count by saturating at `limit`, so an oversized request from `grow_extent`
// lands on the workbook maximum instead of wrapping.
std::uint32_t capped(std::uint64_t value, std::uint32_t limit) {
  return value > limit ? limit : static_cast<std::uint32_t>(value);
}

// The index whose span [edges[i], edges[i + 1]) holds `at`, below `count`.
std::optional<std::uint32_t> span_index(const std::vector<double>& edges, std::uint32_t count, double at) {
  // The negated comparison also rejects NaN. `upper_bound` finds the first edge above `at`, and
  // the span starts one before it: edges {0, 100, 200} give index 1 for 150 and for exactly 100,
  // while 200, the last edge, gives index 2 and fails the next check.
  if (edges.size() < 2 || count == 0 || !(at >= edges.front())) return std::nullopt;
  const auto past = std::upper_bound(edges.begin(), edges.end(), at);
  const auto index = static_cast<std::size_t>(past - edges.begin()) - 1;
  if (index >= count || index + 1 >= edges.size()) return std::nullopt;
  return static_cast<std::uint32_t>(index);
}

// First is the span holding `scroll`, last the first edge at or past `scroll + length`, so a
// partly shown span at either end counts: edges {0, 100, 200, 300}, scroll 50, length 100 give [0,
// 2). An empty result is {first, first}.
std::pair<std::uint32_t, std::uint32_t> visible_span(const std::vector<double>& edges, std::uint32_t count,
                                                     double scroll, double length) {
  const auto at_or_before = static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), scroll) - edges.begin());
  const auto before_end =
      static_cast<std::size_t>(std::lower_bound(edges.begin(), edges.end(), scroll + length) - edges.begin());
  // A scroll before the first edge makes `upper_bound` return 0, which is mapped to the first
  // span.
  const std::size_t first = std::min<std::size_t>(at_or_before == 0 ? 0 : at_or_before - 1, count);
  const std::size_t last = std::min<std::size_t>(before_end, count);
  if (last <= first) return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(first)};
  return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
}

// The largest scroll offset along one axis: how far the content's last edge reaches past the view.
double max_scroll(const std::vector<double>& edges, double visible) {
  // A last edge of 4800 with 700 pixels visible gives 4100; content shorter than the view gives 0.
  const double last = edges.empty() ? 0.0 : edges.back();
  return std::max(last - visible, 0.0);
}

// The scroll offset along one axis that shows the span [start, start + size) in `visible` pixels, moving
// as little as possible: to the span's start when it lies before the view, to its end when after.
double scroll_to_show(double scroll, double start, double size, double visible) {
  // With scroll 0, a span at 900 of size 100 and 700 pixels visible, the span's end is past the
  // view, so the result is 300 and the span's end meets the view's end.
  if (start < scroll) return start;
  if (start + size - scroll > visible) return start + size - visible;
  return scroll;
}

// A column's fitted width from the widths its cells need: the widest, clamped to the default and the
// cap; nothing when the default suffices.
std::optional<double> fitted_width(const GridView& view, const std::map<double, std::uint32_t>& widths) {
  // The map is keyed by width, so its last key is the widest cell; the counts stored with it are
  // not read.
  if (widths.empty()) return std::nullopt;
  const double least = kDefaultColumnWidth * view.zoom;
  // At zoom 1 a widest cell of 500 gives 324; one narrower than the default clamps up to the
  // default, fails the next test and leaves the column to `column_width`'s default.
  const double fitted = std::clamp(widths.rbegin()->first, least, kMaxFittedColumnWidth * view.zoom);
  if (!(fitted > least)) return std::nullopt;
  return fitted;
}

}  // namespace

GridView new_grid_view() {
  GridView view;
  // Fills the edge lists so they hold extent + 1 entries before the first lookup.
  rebuild_edges(view);
  return view;
}

ViewMarks view_marks(const GridView& view) {
  // Only the number of extra ranges is marked, not their cells.
  return {.data_version = view.data_version,
          .zoom = view.zoom,
          .scroll_x = view.scroll_x,
          .scroll_y = view.scroll_y,
          .anchor = view.anchor,
          .active = view.active,
          .extra_ranges = view.extra_ranges.size(),
          .extent = view.extent,
          .editing = view.editor.has_value(),
          .formula_view = view.formula_view};
}

double column_width(const GridView& view, std::uint32_t col) {
  // An explicit width wins over a fitted one; explicit widths are stored unzoomed and scaled here,
  // fitted widths are already zoomed.
  if (auto it = view.explicit_column_widths.find(col); it != view.explicit_column_widths.end()) {
    return it->second * view.zoom;
  }
  if (auto it = view.fitted_column_widths.find(col); it != view.fitted_column_widths.end()) return it->second;
  return kDefaultColumnWidth * view.zoom;
}

double default_row_height(const GridView& view) {
  // Row height follows the cell font's line height from the metrics, with a floor that grows with
  // the text scale.
  return std::max(view.metrics.cell_line_height + view.metrics.cell_inset, kMinRowHeight * view.metrics.scale);
}

double row_height(const GridView& view, std::uint32_t row) {
  if (auto it = view.explicit_row_heights.find(row); it != view.explicit_row_heights.end()) {
    return it->second * view.zoom;
  }
  return default_row_height(view);
}

double column_header_height(const GridView& view) {
  return std::max(view.metrics.header_line_height + view.metrics.header_inset,
                  kMinColumnHeaderHeight * view.metrics.scale);
}

double row_header_width(const GridView& view) {
  // Wide enough for "9999", and for the extent's last row number once that has more digits; the digits
  // of the header's font share one width, a quarter of the measured "9999".
  std::uint32_t digits = 1;
  // One digit per factor of ten: 200 rows give 3 digits, raised to 4, so the measured width is
  // used as is; 1,048,576 rows give 7 digits and 7/4 of it.
  for (std::uint32_t rows = view.extent.rows; rows >= 10; rows /= 10) ++digits;
  const double number_width = view.metrics.row_number_width * std::max(digits, 4u) / 4;
  return std::max(number_width + 2 * view.metrics.cell_inset, kMinRowHeaderWidth * view.metrics.scale);
}

double column_left(const GridView& view, std::uint32_t col) {
  // Edge lists hold extent + 1 entries, so columns up to the extent are read directly; past it,
  // each further column adds a default width, e.g. extent 48 and column 50 give the last edge plus
  // two default widths.
  if (col < view.column_edges.size()) return view.column_edges[col];
  const double last = view.column_edges.empty() ? 0.0 : view.column_edges.back();
  const double beyond = col > view.extent.columns ? static_cast<double>(col - view.extent.columns) : 0.0;
  return last + beyond * kDefaultColumnWidth * view.zoom;
}

double row_top(const GridView& view, std::uint32_t row) {
  if (row < view.row_edges.size()) return view.row_edges[row];
  const double last = view.row_edges.empty() ? 0.0 : view.row_edges.back();
  // Rows past the extent use the default height even when an explicit height is stored for them.
  const double beyond = row > view.extent.rows ? static_cast<double>(row - view.extent.rows) : 0.0;
  return last + beyond * default_row_height(view);
}

double grid_origin_x(const GridView& view) { return view.grid_rect.x0 + row_header_width(view); }
double grid_origin_y(const GridView& view) { return view.grid_rect.y0 + column_header_height(view); }

kesp_ui::Rect cells_area(const GridView& view) {
  // The right and bottom stop one scroll-bar thickness short of the grid rect, leaving the
  // scroll-bar strips out.
  return {grid_origin_x(view), grid_origin_y(view), view.grid_rect.x1 - kScrollBarThickness,
          view.grid_rect.y1 - kScrollBarThickness};
}

kesp_ui::Rect cell_rect(const GridView& view, std::uint32_t col, std::uint32_t row) {
  // Content position minus scroll plus the cells' origin; the result is not clipped and may lie
  // outside the cells area.
  const double left = grid_origin_x(view) + column_left(view, col) - view.scroll_x;
  const double top = grid_origin_y(view) + row_top(view, row) - view.scroll_y;
  return {left, top, left + column_width(view, col), top + row_height(view, row)};
}

void rebuild_edges(GridView& view) {
  view.column_edges.clear();
  view.column_edges.reserve(std::size_t{view.extent.columns} + 1);
  double sum = 0.0;
  view.column_edges.push_back(sum);
  // Unsized columns are the common case: only the explicit and fitted maps are looked up.
  const double default_width = kDefaultColumnWidth * view.zoom;
  // With no sized columns, summing the default width gives the same edges as `column_width`
  // without the two map lookups per column.
  const bool plain_columns = view.explicit_column_widths.empty() && view.fitted_column_widths.empty();
  for (std::uint32_t col = 0; col < view.extent.columns; ++col) {
    // After the loop, `column_edges[i]` is column i's left and the last entry the total width.
    sum += plain_columns ? default_width : column_width(view, col);
    view.column_edges.push_back(sum);
  }
  view.row_edges.clear();
  view.row_edges.reserve(std::size_t{view.extent.rows} + 1);
  sum = 0.0;
  view.row_edges.push_back(sum);
  const double default_height = default_row_height(view);
  // Rows have no fitted heights, so only the explicit map decides the fast path.
  const bool plain_rows = view.explicit_row_heights.empty();
  for (std::uint32_t row = 0; row < view.extent.rows; ++row) {
    sum += plain_rows ? default_height : row_height(view, row);
    view.row_edges.push_back(sum);
  }
}

bool grid_has_room(const GridView& view) {
  return view.grid_rect.width() > row_header_width(view) && view.grid_rect.height() > column_header_height(view);
}

std::optional<model::CellRef> hit_test_cell(const GridView& view, double x, double y) {
  const kesp_ui::Rect area = cells_area(view);
  // Half-open on every side, and written so NaN coordinates fail.
  if (!(x >= area.x0 && x < area.x1 && y >= area.y0 && y < area.y1)) return std::nullopt;
  // Window point to content coordinates: subtract the cells' origin, add the scroll.
  const double cx = x - grid_origin_x(view) + view.scroll_x;
  const double cy = y - grid_origin_y(view) + view.scroll_y;
  const auto col = span_index(view.column_edges, view.extent.columns, cx);
  const auto row = span_index(view.row_edges, view.extent.rows, cy);
  if (!col || !row) return std::nullopt;
  return model::CellRef{*col, *row};
}

std::pair<std::uint32_t, std::uint32_t> visible_columns(const GridView& view) {
  const kesp_ui::Rect area = cells_area(view);
  return visible_span(view.column_edges, view.extent.columns, view.scroll_x, area.x1 - area.x0);
}

std::pair<std::uint32_t, std::uint32_t> visible_rows(const GridView& view) {
  const kesp_ui::Rect area = cells_area(view);
  return visible_span(view.row_edges, view.extent.rows, view.scroll_y, area.y1 - area.y0);
}

std::pair<double, double> max_scroll_x(const GridView& view) {
  const kesp_ui::Rect area = cells_area(view);
  return {max_scroll(view.column_edges, area.x1 - area.x0), area.x0};
}

std::pair<double, double> max_scroll_y(const GridView& view) {
  const kesp_ui::Rect area = cells_area(view);
  return {max_scroll(view.row_edges, area.y1 - area.y0), area.y0};
}

void clamp_scroll(GridView& view) {
  // Before a layout the grid rect may be empty; returning leaves offsets set early untouched until
  // there is room.
  if (!grid_has_room(view)) return;
  view.scroll_x = std::clamp(view.scroll_x, 0.0, max_scroll_x(view).first);
  view.scroll_y = std::clamp(view.scroll_y, 0.0, max_scroll_y(view).first);
}

void scroll_by(GridView& view, double dx, double dy) {
  // A non-finite delta leaves its axis alone; the floor at 0 keeps offsets non-negative even when
  // `clamp_scroll` returns early.
  if (std::isfinite(dx)) view.scroll_x = std::max(view.scroll_x + dx, 0.0);
  if (std::isfinite(dy)) view.scroll_y = std::max(view.scroll_y + dy, 0.0);
  clamp_scroll(view);
}

void scroll_active_into_view(GridView& view) {
  if (!grid_has_room(view)) return;
  const kesp_ui::Rect area = cells_area(view);
  const std::uint32_t col = view.active.col;
  const std::uint32_t row = view.active.row;
  // `column_left` and `row_top` continue past the extent, so an active cell beyond it still gets a
  // position.
  view.scroll_x = scroll_to_show(view.scroll_x, column_left(view, col), column_width(view, col), area.x1 - area.x0);
  view.scroll_y = scroll_to_show(view.scroll_y, row_top(view, row), row_height(view, row), area.y1 - area.y0);
  clamp_scroll(view);
}

bool set_zoom(GridView& view, double scale) {
  // NaN or infinite scales fall back to 1.0.
  const double zoom = std::isfinite(scale) ? std::clamp(scale, kMinZoom, kMaxZoom) : 1.0;
  // A change within `kZoomThreshold` counts as none: no rebuild and no refit flag.
  if (std::abs(zoom - view.zoom) <= kZoomThreshold) return false;
  view.zoom = zoom;
  view.refit_needed = true;
  rebuild_edges(view);
  // Only lowers the offsets to the new maxima, without the room check `clamp_scroll` makes.
  view.scroll_x = std::min(view.scroll_x, max_scroll_x(view).first);
  view.scroll_y = std::min(view.scroll_y, max_scroll_y(view).first);
  return true;
}

void store_view_metrics(GridView& view, const ViewMetrics& metrics) {
  // Equal metrics change nothing, so repeated stores do not force a refit.
  if (metrics == view.metrics) return;
  view.metrics = metrics;
  rebuild_edges(view);
  clamp_scroll(view);
  view.refit_needed = true;
}

void grow_extent(GridView& view, std::uint64_t columns, std::uint64_t rows) {
  // Each axis takes the larger of the current extent and the capped request, so the extent never
  // shrinks.
  const GridExtent grown{std::max(view.extent.columns, capped(columns, model::kMaxColumns)),
                         std::max(view.extent.rows, capped(rows, model::kMaxRows))};
  if (grown == view.extent) return;
  view.extent = grown;
  rebuild_edges(view);
}

void show_sheet(GridView& view, const SheetData& data) {
  view.data = data;
  // Grows only when the evaluation has entries: a reach at column 60 gives at least 64 columns.
  if (data.evaluation != nullptr && data.evaluation->size() > 0) {
    grow_extent(view, std::uint64_t{data.reach.col} + kExtentMarginColumns,
                std::uint64_t{data.reach.row} + kExtentMarginRows);
  }
  // Bumped on every call, whether or not the data changed.
  ++view.data_version;
}

std::optional<kesp_ui::Rect> fill_handle_rect(const GridView& view) {
  // No handle while editing or with more than one range.
  if (view.editor || !view.extra_ranges.empty()) return std::nullopt;
  // The selection's bottom-right cell is the larger of anchor and active on each axis, whichever
  // way it was dragged.
  const auto corner = cell_rect(view, std::max(view.anchor.col, view.active.col), std::max(view.anchor.row, view.active.row));
  const double h = kFillHandleSide * view.zoom;
  // The corner may lie up to one handle side outside the cells area and the handle still shows.
  const kesp_ui::Rect area = cells_area(view).inflate(h, h);
  if (!(corner.x1 >= area.x0 && corner.x1 <= area.x1 && corner.y1 >= area.y0 && corner.y1 <= area.y1)) {
    return std::nullopt;
  }
  // A square of side `h` centred on the corner.
  return kesp_ui::Rect{corner.x1 - h / 2, corner.y1 - h / 2, corner.x1 + h / 2, corner.y1 + h / 2};
}

WidthMeasure width_measure(const GridView& view, const kesp_ui::TextRenderer& text) {
  return WidthMeasure{text, view.metrics.cell_font_size, view.zoom};
}

void update_column_fit(GridView& view, const kesp_ui::TextRenderer& text) {
  const WidthMeasure measure = width_measure(view, text);
  ColumnFit source{0, view.data_version, view.formula_view, {}};
  const CellWidths* widths = view.data.widths;
  // In formula view the raw inputs are measured into `fit.input_widths` again when a refit is
  // flagged, the view has just entered formula view, the data changed, or they were measured under
  // another key.
  if (view.formula_view) {
    CellWidths& inputs = view.fit.input_widths;
    if (view.refit_needed || !view.fit.formula_view || view.fit.data_version != view.data_version ||
        inputs.key != measure.key()) {
      measure_sheet(inputs, view.data, measure, true);
    }
    widths = &inputs;
  }
  // Widths measured under another key leave the revision at 0, which clears every fitted width
  // below.
  if (widths != nullptr && widths->key == measure.key()) source.revision = widths->revision;
  // `ColumnFit` equality ignores `input_widths`, so only revision, data version and formula view
  // decide whether to refit.
  if (!view.refit_needed && source == view.fit) return;
  std::map<std::uint32_t, double> fitted;
  if (source.revision != 0) {
    for (const auto& [col, needed] : widths->columns) {
      // Columns with an explicit width get no fitted entry, since `column_width` would prefer the
      // explicit one.
      if (view.explicit_column_widths.contains(col)) continue;
      if (const std::optional<double> width = fitted_width(view, needed)) fitted.emplace(col, *width);
    }
  }
  view.fit.revision = source.revision;
  view.fit.data_version = source.data_version;
  view.fit.formula_view = source.formula_view;
  view.refit_needed = false;
  // Edges are rebuilt only when some fitted width actually moved.
  if (fitted == view.fitted_column_widths) return;
  view.fitted_column_widths = std::move(fitted);
  rebuild_edges(view);
}

}  // namespace sheets::grid
