// The geometric half of the cell grid: column widths and row heights as cumulative edge lists, where the
// cells lie in the window, scrolling, zoom, the extent, hit testing and the visible columns and rows. The
// view also carries the selection, the in-cell editor, the pointer state and the copies of the active
// sheet's data that the painter draws; the application hands that data in (`install_sheet_data`), the
// grid never reads the document.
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
#include "grid/fill_target.h"
#include "grid/view_metrics.h"
#include "model/cell_ref.h"
#include "model/number_format.h"

namespace sheets::grid {

template <class T>
using CellMap = formula::CellMap<T>;

inline constexpr double kDefaultColumnWidth = 108.0;  // times zoom
inline constexpr double kMaxFittedColumnWidth = 324.0;  // times zoom
inline constexpr double kFitMargin = 6.0;             // times zoom, on each side of the text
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

// What the column fit measured, so that a change re-measures only the cells it touched: every measured
// cell's needed width (its text plus the margins) and, per column, how many cells need each width.
struct ColumnFit {
  CellMap<double> cell_widths;
  std::map<std::uint32_t, std::map<double, std::uint32_t>> column_widths;
  // Cells changed since the last fit (`note_cells_changed`).
  std::vector<model::CellRef> changed;
  // How the cells showed when measured: results or raw inputs.
  bool formula_view = false;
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

  // The active sheet as shown: evaluated values, raw inputs, explicit or inferred formats.
  formula::CellValues values;
  CellMap<std::string> inputs;
  CellMap<model::NumberFormat> formats;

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
  // Every column is measured again at the next fit (new data, zoom or metrics); after a change of some
  // cells only those are (`ColumnFit::changed`).
  bool refit_needed = true;
  bool dirty = true;
  // Bumped by every change of the shown data (values, inputs, formats); what is computed from the data,
  // such as the selection's summary, is cached under it.
  std::uint64_t data_version = 0;
  ColumnFit fit;
  FormulaColouring colouring;
};

GridView new_grid_view();

// ---- sizes and positions

double column_width(const GridView& view, std::uint32_t col);
double row_height(const GridView& view, std::uint32_t row);
double default_row_height(const GridView& view);
double column_header_height(const GridView& view);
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
// The toolkit's text scale as zoom, clamped to 0.5..4.0 (1.0 when not finite).
void set_zoom(GridView& view, double scale);
void store_view_metrics(GridView& view, const ViewMetrics& metrics);

// ---- data

// Replaces the shown sheet data and grows the extent to keep 4 columns and 8 rows beyond every input.
// Bumps the data version; every column is fitted again.
void install_sheet_data(GridView& view, formula::CellValues values, CellMap<std::string> inputs,
                        CellMap<model::NumberFormat> formats);
// Grows the extent (never shrinks it, never past the workbook grid); rebuilds the edges when it grew.
void grow_extent(GridView& view, std::uint64_t columns, std::uint64_t rows);

// The fill handle's square at the selection's bottom-right corner, when it shows.
std::optional<kesp_ui::Rect> fill_handle_rect(const GridView& view);

// Called by whoever changed these cells of the shown data in place (values, inputs or formats): bumps
// the data version and queues the cells, so that the next fit measures only them.
void note_cells_changed(GridView& view, std::span<const model::CellRef> cells);

// Fits column widths to their content as `text` measures it (formula view: the raw inputs); columns with
// an explicit width keep it. Measures every cell, rebuilds the edges and clears `refit_needed` and the
// queued cells.
void fit_column_widths(GridView& view, const kesp_ui::TextRenderer& text);
// The fit a frame needs: the whole fit when `refit_needed` or the formula view changed, else only the
// cells queued since (their columns' widths follow, and the edges are rebuilt when one moved); nothing
// when nothing changed.
void update_column_fit(GridView& view, const kesp_ui::TextRenderer& text);

}  // namespace sheets::grid
