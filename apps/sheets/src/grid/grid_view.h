// The geometric half of the cell grid: column widths and row heights as cumulative edge lists, where the
// cells lie in the window, scrolling, zoom, the extent, hit testing and the visible columns and rows. The
// view also carries the selection, the in-cell editor and the pointer state. The active sheet's data is
// not held here: the application hands the grid a read-only view of what it keeps (`show_sheet`), and
// the grid never reads the document.
//
// All geometry is in window pixels (64-bit floats) with the text scale as zoom. Column and row positions
// are read from the edge lists, which always hold extent + 1 entries; hit testing and the visible ranges
// are binary searches over them. The extent starts at 48 x 200, only grows, and never passes the
// workbook's 16,384 columns and 1,048,576 rows.
//
//   GridView view = new_grid_view();
//   view.grid_rect = {0, 0, 800, 600};
//   hit_test_cell(view, 56 + 10, 28 + 3);   // CellRef{0, 0}: A1 just inside the headers
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kesp_ui/geometry.h>
#include <kesp_ui/text_renderer.h>

#include "formula/cell_values.h"
#include "formula/references.h"
#include "grid/cell_editor.h"
#include "grid/cell_widths.h"
#include "grid/fill_target.h"
#include "grid/sheet_data.h"
#include "grid/view_metrics.h"
#include "model/cell_ref.h"
#include "model/number_format.h"

namespace sheets::grid {

template <class T>
using CellMap = formula::CellMap<T>;

inline constexpr double kMaxFittedColumnWidth = 324.0;  // times zoom
inline constexpr double kMinRowHeight = 26.0;         // times scale
inline constexpr double kMinColumnHeaderHeight = 28.0;  // times scale
inline constexpr double kMinRowHeaderWidth = 56.0;      // times scale
inline constexpr double kScrollBarThickness = 16.0;
inline constexpr std::uint32_t kStartColumns = 48;
inline constexpr std::uint32_t kStartRows = 200;
// A cell jumped to keeps this many columns and rows of grid beyond it.
inline constexpr std::uint32_t kExtentMarginColumns = 4;
inline constexpr std::uint32_t kExtentMarginRows = 8;
inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 4.0;
inline constexpr double kZoomThreshold = 2.220446049250313e-16;
inline constexpr double kFillHandleSide = 8.0;  // times zoom

// One range of a selection: the corner where it began and the moving corner, the active cell.
struct SelectionRange {
  model::CellRef anchor;
  model::CellRef active;

  friend bool operator==(const SelectionRange&, const SelectionRange&) = default;
};

// The fill handle being dragged: the selection it started from and the cell under the pointer.
struct FillDrag {
  bool active = false;
  model::CellRange source;
  model::CellRef target;

  friend bool operator==(const FillDrag&, const FillDrag&) = default;
};

// A column or row border being dragged: which one, where the press was and the size it had then.
enum class ResizeAxis : std::uint32_t { None, Column, Row };
struct ResizeDrag {
  ResizeAxis axis = ResizeAxis::None;
  std::uint32_t index = 0;
  double start = 0.0;
  double start_size = 0.0;

  friend bool operator==(const ResizeDrag&, const ResizeDrag&) = default;
};

enum class ScrollAxis : std::uint8_t { Horizontal = 0, Vertical = 1 };

// A scroll-bar thumb being dragged: the pointer's coordinate along the axis and the scroll offset when
// the drag began; no axis while nothing is dragged.
struct ThumbDrag {
  double start = 0.0;
  double start_scroll = 0.0;
  std::optional<ScrollAxis> axis;

  friend bool operator==(const ThumbDrag&, const ThumbDrag&) = default;
};

struct GridExtent {
  std::uint32_t columns = kStartColumns;
  std::uint32_t rows = kStartRows;

  friend bool operator==(const GridExtent&, const GridExtent&) = default;
};

// What the column widths were last fitted from: the revision of the widths read (0 when none were),
// and the view's shown data and formula view then.
struct ColumnFit {
  std::uint64_t revision = 0;
  std::uint64_t data_version = 0;
  bool formula_view = false;
  // The raw inputs' widths, measured by the grid itself while the formula view shows.
  CellWidths input_widths;

  bool operator==(const ColumnFit& other) const {
    return revision == other.revision && data_version == other.data_version && formula_view == other.formula_view;
  }
};

// The references of the formula last coloured (without its "=") and their colour indices, scanned once
// per text: the editor's formula is drawn in the cell, in the formula field and as framed references.
struct FormulaColouring {
  std::string formula;
  std::vector<formula::FormulaReference> refs;
  std::vector<std::uint32_t> indices;
};

struct GridView {
  std::vector<double> column_edges;
  std::vector<double> row_edges;
  // Earlier ranges of a multiple selection; the current range is (anchor, active).
  std::vector<SelectionRange> extra_ranges;
  std::optional<CellEditor> editor;
  std::map<std::uint32_t, double> explicit_column_widths;  // unzoomed
  std::map<std::uint32_t, double> fitted_column_widths;    // zoomed
  std::map<std::uint32_t, double> explicit_row_heights;    // unzoomed

  // The active sheet as shown: evaluated values, raw inputs, formats and widths, read in place.
  SheetData data;

  // Headers and scroll bars included; set by the window layout.
  kesp_ui::Rect grid_rect;
  double zoom = 1.0;
  double scroll_x = 0.0;  // zoomed pixels, never negative
  double scroll_y = 0.0;
  model::CellRef anchor;
  model::CellRef active;
  kesp_ui::Point last_pointer;
  ViewMetrics metrics;
  // Point mode of the in-cell editor: the reference just inserted and the cell it names.
  std::optional<PointedRef> pointed_ref;
  model::CellRef point_cell;
  GridExtent extent;
  ResizeDrag resize_drag;
  ThumbDrag thumb_drag;
  FillDrag fill_drag;
  // The fill that the end of a fill-handle drag asks for, performed by the next release's fill.
  std::optional<FillTarget> pending_fill;
  bool drag_selecting = false;
  bool pointing = false;
  bool formula_view = false;
  // The columns are fitted again at the next frame (zoom or metrics changed).
  bool refit_needed = true;
  // Bumped by every change of the shown data (values, inputs, formats); what is computed from the data,
  // such as the selection's summary, is cached under it.
  std::uint64_t data_version = 0;
  ColumnFit fit;
  FormulaColouring colouring;
};

GridView new_grid_view();

// What of the view shows in the window and may move outside an event (a refresh showing the sheet again,
// a jump to a cell, a zoom): whoever runs such work compares the marks before and after to know whether
// the window must be drawn again. Within an event the router redraws whenever the event was handled.
struct ViewMarks {
  std::uint64_t data_version = 0;
  double zoom = 1.0;
  double scroll_x = 0.0;
  double scroll_y = 0.0;
  model::CellRef anchor;
  model::CellRef active;
  std::size_t extra_ranges = 0;
  GridExtent extent;
  bool editing = false;
  bool formula_view = false;

  friend bool operator==(const ViewMarks&, const ViewMarks&) = default;
};

ViewMarks view_marks(const GridView& view);

// ---- sizes and positions

double column_width(const GridView& view, std::uint32_t col);
double row_height(const GridView& view, std::uint32_t row);
double default_row_height(const GridView& view);
double column_header_height(const GridView& view);
// max(row-number width + 2 x cell inset, 56 x scale), where the row-number width is that of "9999" or,
// when it has more digits, of the extent's last row number: 56 at scale 1 up to 99,999 rows.
double row_header_width(const GridView& view);
// Content coordinates (unscrolled, from the cells' origin); past the extent, default sizes continue.
double column_left(const GridView& view, std::uint32_t col);
double row_top(const GridView& view, std::uint32_t row);
double grid_origin_x(const GridView& view);
double grid_origin_y(const GridView& view);
// The cells without headers and scroll bars.
kesp_ui::Rect cells_area(const GridView& view);
kesp_ui::Rect cell_rect(const GridView& view, std::uint32_t col, std::uint32_t row);
void rebuild_edges(GridView& view);

// Whether the grid rectangle is larger than its headers; scrolling into view and clamping wait for it.
bool grid_has_room(const GridView& view);

// ---- hit testing and visibility

// The cell under a window point; nothing in the headers, the scroll-bar strips, or beyond the extent.
std::optional<model::CellRef> hit_test_cell(const GridView& view, double x, double y);
// Indices [first, last) of the columns or rows that show in the cells area.
std::pair<std::uint32_t, std::uint32_t> visible_columns(const GridView& view);
std::pair<std::uint32_t, std::uint32_t> visible_rows(const GridView& view);

// ---- scrolling and zoom

// (largest scroll offset, the cells' left or top edge).
std::pair<double, double> max_scroll_x(const GridView& view);
std::pair<double, double> max_scroll_y(const GridView& view);
void clamp_scroll(GridView& view);
// Adds the deltas (offsets stay non-negative), then clamps; works before the first layout too.
void scroll_by(GridView& view, double dx, double dy);
void scroll_active_into_view(GridView& view);
// The toolkit's text scale as zoom, clamped to 0.5..4.0 (1.0 when not finite); true when the zoom changed.
bool set_zoom(GridView& view, double scale);
void store_view_metrics(GridView& view, const ViewMetrics& metrics);

// ---- data

// Shows this view of the active sheet (after every change of what it points at) and grows the extent to
// keep 4 columns and 8 rows beyond its reach. Bumps the data version.
void show_sheet(GridView& view, const SheetData& data);
// Grows the extent (never shrinks it, never past the workbook grid); rebuilds the edges when it grew.
void grow_extent(GridView& view, std::uint64_t columns, std::uint64_t rows);

// The fill handle's square at the selection's bottom-right corner, when it shows.
std::optional<kesp_ui::Rect> fill_handle_rect(const GridView& view);

// How the view measures cells with this renderer: its text scale, the cells' font size and the zoom.
WidthMeasure width_measure(const GridView& view, const kesp_ui::TextRenderer& text);

// Fits column widths to the widest cell of each column, as the sheet's kept widths say when they were
// measured as `text` measures (formula view: the raw inputs, measured here); columns with an explicit
// width keep it. Takes per-column maxima only when the widths, the data, the zoom, the metrics or the
// formula view changed since the last fit, and rebuilds the edges when a width moved.
void update_column_fit(GridView& view, const kesp_ui::TextRenderer& text);

}  // namespace sheets::grid
