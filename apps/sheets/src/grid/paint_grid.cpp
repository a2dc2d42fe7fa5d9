/*
 * Paints one frame of the grid into a scene from a const view. paint_grid fills the ground and
 * tints the selection ranges, then, in a layer clipped to the cells area, draws cell texts, grid
 * lines, the active outline, the fill handle or preview and the reference frames; the headers, the
 * corner, the scroll bars and the in-cell editor follow on top. lay_out_grid_frame stores the
 * highlighted formula's colouring in view.colouring, which painting finds through
 * laid_out_colouring and otherwise rescans into a local.
 */
#include "grid/paint_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <kesp_ui/surface.h>

#include "formula/references.h"
#include "grid/cell_editor.h"
#include "grid/fill_target.h"
#include "grid/scroll_bars.h"
#include "grid/selection.h"
#include "model/utf8.h"

namespace sheets::grid {
namespace {

using kesp_ui::Color;
using kesp_ui::Rect;

// reference_colour picks from these by index modulo 7, so index 9 gets the same entry as index 2.
constexpr std::array<Color, 7> kReferencePalette{
    Color::rgb(0x54, 0x9b, 0xf5), Color::rgb(0xe2, 0x5b, 0x5b), Color::rgb(0x3f, 0xbb, 0x53),
    Color::rgb(0xb1, 0x6c, 0xf0), Color::rgb(0xe0, 0x8a, 0x2a), Color::rgb(0x1f, 0xbd, 0xa8),
    Color::rgb(0xe2, 0x63, 0xb0)};

constexpr double kMiterLimit = 4.0;
const kesp_ui::Stroke kGridLine{1.0, kMiterLimit, {}};
const kesp_ui::Stroke kActiveOutline{kActiveCellStroke, kMiterLimit, {}};
const kesp_ui::Stroke kFillPreview{kFillPreviewStroke, kMiterLimit, {4.0, 3.0}};
const kesp_ui::Stroke kReferenceOutline{kReferenceStroke, kMiterLimit, {}};
const kesp_ui::Stroke kEditorOutline{2.0, kMiterLimit, {}};
const kesp_ui::Stroke kCaret{1.5, kMiterLimit, {}};
constexpr double kEditorMargin = 6.0;      // times zoom, on each side of the text
constexpr double kEditorExtraWidth = 8.0;  // times zoom
constexpr double kEditorTextInset = 6.0;
constexpr double kEditorSelectionAlpha = 0.3;

// Empty unless width and height are both strictly positive; a rect with a NaN coordinate is empty
// too, since every comparison with NaN fails.
bool is_empty(const Rect& r) { return !(r.x1 > r.x0 && r.y1 > r.y0); }

// Intersection of r with area; disjoint inputs give an inverted rect that is_empty reports, e.g. r
// {0,0,20,20} in area {40,0,100,100} gives {40,0,20,20}.
Rect clamped(const Rect& r, const Rect& area) {
  return {std::max(r.x0, area.x0), std::max(r.y0, area.y0), std::min(r.x1, area.x1), std::min(r.y1, area.y1)};
}

// From the top-left of the range's first cell to the bottom-right of its last.
Rect range_rect(const GridView& view, const model::CellRange& range) {
  const Rect first = cell_rect(view, range.c0, range.r0);
  const Rect last = cell_rect(view, range.c1, range.r1);
  return {first.x0, first.y0, last.x1, last.y1};
}

// Grid lines sit on whole pixels, so a 1-pixel line covers one pixel column or row exactly.
double pixel_line(double at) { return std::round(at) + 0.5; }

// Draws each visible cell's text, clipped to its cell. In formula view the raw input is shown,
// formulas in the accent colour; otherwise the value is formatted with the cell's number format,
// and an absent or Empty value or an empty result draws nothing.
void paint_cells(const GridView& view, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                 const kesp_ui::TextRenderer& text, const Colours& colours, std::pair<std::uint32_t, std::uint32_t> cols,
                 std::pair<std::uint32_t, std::uint32_t> rows) {
  const float size = view.metrics.cell_font_size;
  const double line_height = view.metrics.cell_line_height;
  for (std::uint32_t row = rows.first; row < rows.second; ++row) {
    for (std::uint32_t col = cols.first; col < cols.second; ++col) {
      if (view.editor && view.editor->col == col && view.editor->row == row) continue;
      const model::CellRef cell{col, row};
      if (view.formula_view) {
        const std::string_view input = view.data.input(cell);
        if (input.empty()) continue;
        const Color colour = input.starts_with('=') ? colours.accent : colours.text;
        draw_cell_text(scene, t, text, input, colour, size, cell_rect(view, col, row), line_height, false,
                       view.zoom);
        continue;
      }
      const model::CellValue* value = view.data.value(cell);
      if (value == nullptr || std::holds_alternative<model::Empty>(*value)) continue;
      const model::NumberFormat shown_as = view.data.format(cell);
      const std::string shown = model::format_value(*value, shown_as);
      if (shown.empty()) continue;
      const bool error = std::holds_alternative<model::FormulaError>(*value);
      const bool number_like = std::holds_alternative<double>(*value) || std::holds_alternative<bool>(*value);
      // Numbers and booleans go right unless their format is Text; errors and strings stay left,
      // errors in the error colour.
      const bool right = number_like && shown_as.kind != model::NumberFormatKind::Text;
      draw_cell_text(scene, t, text, shown, error ? colours.error : colours.text, size, cell_rect(view, col, row),
                     line_height, right, view.zoom);
    }
  }
}

// One line at the leading edge of each visible column and row, spanning the cells area. Positions
// are content offsets moved by the grid origin less the scroll: origin 40, scroll_x 100 and
// column_left 300 put the line at 240, snapped to 240.5.
void paint_grid_lines(const GridView& view, kesp_ui::Scene& scene, const kesp_ui::Affine& t, const Colours& colours,
                      const Rect& area, std::pair<std::uint32_t, std::uint32_t> cols,
                      std::pair<std::uint32_t, std::uint32_t> rows) {
  const Color colour = colours.grid_line.multiply_alpha(0.5);
  const double origin_x = grid_origin_x(view) - view.scroll_x;
  const double origin_y = grid_origin_y(view) - view.scroll_y;
  auto vertical = [&](double at) {
    const double x = pixel_line(at);
    scene.line(t, {x, area.y0}, {x, area.y1}, kGridLine, colour);
  };
  auto horizontal = [&](double at) {
    const double y = pixel_line(at);
    scene.line(t, {area.x0, y}, {area.x1, y}, kGridLine, colour);
  };
  for (std::uint32_t col = cols.first; col < cols.second; ++col) vertical(origin_x + column_left(view, col));
  // Closes the last visible column only when its right edge lies left of the area's edge; the
  // guard also keeps cols.second - 1 from wrapping for an empty range ending at 0.
  if (cols.second > cols.first) {
    const double right = origin_x + column_left(view, cols.second - 1) + column_width(view, cols.second - 1);
    if (right < area.x1) vertical(right);
  }
  for (std::uint32_t row = rows.first; row < rows.second; ++row) horizontal(origin_y + row_top(view, row));
  if (rows.second > rows.first) {
    const double bottom = origin_y + row_top(view, rows.second - 1) + row_height(view, rows.second - 1);
    if (bottom < area.y1) horizontal(bottom);
  }
}

// Preview or handle, never both: a drag with a fill target outlines that target and returns.
// Otherwise the handle square is stroked in the background colour, then filled with accent over
// it.
void paint_fill(const GridView& view, kesp_ui::Scene& scene, const kesp_ui::Affine& t, const Colours& colours,
                const Rect& area) {
  if (view.fill_drag.active) {
    if (const auto fill = fill_target(view.fill_drag.source, view.fill_drag.target)) {
      const Rect target = clamped(range_rect(view, fill->target), area);
      if (!is_empty(target)) scene.stroke_rect(t, target, kFillPreview, colours.accent);
      return;
    }
  }
  if (const auto handle = fill_handle_rect(view)) {
    const Rect square = clamped(*handle, area);
    if (is_empty(square)) return;
    scene.stroke_rect(t, square, kActiveOutline, colours.background);
    scene.fill_rect(t, square, colours.accent);
  }
}

// The formula text is kept as the key that formula_colouring and laid_out_colouring compare;
// indices is read at the same positions as refs.
FormulaColouring scan_colouring(std::string_view formula) {
  FormulaColouring colouring;
  colouring.formula.assign(formula);
  colouring.refs = formula::scan_formula_refs(formula);
  colouring.indices = formula::reference_colour_indices(colouring.refs);
  return colouring;
}

// The formula whose references are framed, without its "=", as a view of the editor's text or the input.
std::optional<std::string_view> highlighted_formula(const GridView& view) {
  std::string_view text;
  if (view.editor) {
    text = view.editor->text;
  } else {
    text = view.data.input(view.active);
  }
  // Text not starting with '=' gives no formula; "=A1+B2" yields "A1+B2", a view into the editor
  // text or the stored input.
  if (!text.starts_with('=')) return std::nullopt;
  return text.substr(1);
}

// The width of the editor's text as far as it matters: the box grows right only until it reaches `room`.
// A long text is measured by a prefix first (as many characters as fill the room at a tenth of the size
// each); when that prefix already fills the room, the rest can only widen it, which changes nothing.
double editor_text_width(const kesp_ui::TextRenderer& text, std::string_view shown, float size, double room) {
  // An assumed least character width. With size 10 and scale 1 it is 1, so room 300 gives a prefix
  // of 301 characters, tried only when the text has more bytes than that.
  const double least_char = 0.1 * size * text.text_scale();
  if (room > 0 && least_char > 0 && std::isfinite(room)) {
    const double chars = std::ceil(room / least_char) + 1;
    if (chars < static_cast<double>(shown.size())) {
      const std::size_t end = model::utf8_offset(shown, static_cast<std::size_t>(chars));
      const double prefix = text.measure(shown.substr(0, end), size).width;
      if (prefix >= room) return prefix;
    }
  }
  return text.measure(shown, size).width;
}

// Each reference range is tinted at kReferenceTintAlpha and outlined in its colour, clipped to the
// cells area and skipped when off-screen; the colouring is the cached one when it matches, else a
// fresh scan.
void paint_references(const GridView& view, kesp_ui::Scene& scene, const kesp_ui::Affine& t, const Rect& area) {
  const std::optional<std::string_view> formula = highlighted_formula(view);
  if (!formula) return;
  FormulaColouring scanned;
  const FormulaColouring* colouring = laid_out_colouring(view, *formula);
  if (colouring == nullptr) colouring = &(scanned = scan_colouring(*formula));
  const std::vector<formula::FormulaReference>& refs = colouring->refs;
  const std::vector<std::uint32_t>& indices = colouring->indices;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const Rect frame = clamped(range_rect(view, refs[i].range), area);
    if (is_empty(frame)) continue;
    const Color colour = reference_colour(indices[i]);
    scene.fill_rect(t, frame, colour.multiply_alpha(kReferenceTintAlpha));
    scene.stroke_rect(t, frame, kReferenceOutline, colour);
  }
}

// One header strip: ground, labels (highlighted when selected) inside a clip, then its separator.
struct HeaderLabel {
  Rect cell;
  std::string label;
  bool selected;
};

// Labels are clipped to the strip so a partly scrolled-off column cannot spill its label past it,
// and centred in their cells: a label 20 wide in a cell from 100 to 180 starts at 130. The
// separator is drawn unclipped, after the layer.
void paint_header(kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                  const Colours& colours, const GridView& view, const Rect& strip, const std::vector<HeaderLabel>& labels,
                  const Rect& separator) {
  scene.fill_rect(t, strip, colours.header_background);
  scene.push_layer(t, kesp_ui::Shape{strip}, 1.0f);
  const float size = view.metrics.header_font_size;
  const double line_height = view.metrics.header_line_height;
  for (const HeaderLabel& h : labels) {
    if (h.selected) scene.fill_rect(t, h.cell, colours.accent.multiply_alpha(kHeaderHighlightAlpha));
    const double width = text.measure(h.label, size).width;
    const kesp_ui::Point at{(h.cell.x0 + h.cell.x1) / 2 - width / 2, h.cell.y0 + (h.cell.height() - line_height) / 2};
    text.draw_text(scene, t, h.label, at, size, h.selected ? colours.text : colours.text_muted);
  }
  scene.pop_layer();
  scene.fill_rect(t, separator, kesp_ui::surface::edge_on(colours.header_background));
}

// Each thumb is a card with a corner radius of half its shorter side, at least 0. The last fill
// covers the corner right of and below the cells area, which neither track reaches.
void paint_scroll_bars(const GridView& view, kesp_ui::Scene& scene, const kesp_ui::Affine& t, const Colours& colours,
                       const Rect& area) {
  for (const ScrollAxis axis : {ScrollAxis::Horizontal, ScrollAxis::Vertical}) {
    scene.fill_rect(t, scroll_track(view, axis), colours.header_background);
    const Rect thumb = thumb_rect(view, axis);
    const double radius = std::min(thumb.width(), thumb.height()) / 2;
    kesp_ui::surface::card(scene, t, thumb, std::max(radius, 0.0), colours.thumb);
  }
  scene.fill_rect(t, {area.x1, area.y1, view.grid_rect.x1, view.grid_rect.y1}, colours.header_background);
}

bool holds_something(const GridView& view, model::CellRef cell) {
  if (const model::CellValue* value = view.data.value(cell); value != nullptr && !std::holds_alternative<model::Empty>(*value)) {
    return true;
  }
  return !view.data.input(cell).empty();
}

// The in-cell editor: a box over its cell that grows right over empty neighbours until its text fits,
// the text with its references coloured, the selected characters and the caret.
void paint_editor(const GridView& view, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                  const kesp_ui::TextRenderer& text, const Colours& colours, const Rect& area) {
  const CellEditor& editor = *view.editor;
  const Rect cell = cell_rect(view, editor.col, editor.row);
  if (!(cell.x1 > area.x0 && cell.x0 < area.x1 && cell.y1 > area.y0 && cell.y0 < area.y1)) return;
  const float size = view.metrics.cell_font_size;
  // The text width, measured only up to the room right of the cell, plus a margin each side and
  // the extra width, both times zoom: at zoom 1 a text 100 wide needs 120.
  const double needed = editor_text_width(text, editor.text, size, area.x1 - cell.x0) + 2 * kEditorMargin * view.zoom +
                        kEditorExtraWidth * view.zoom;
  double right = cell.x1;
  // Takes in right neighbours one at a time while short of needed, within the column extent,
  // stopping at the first that holds something. A cell from 0 to 80 needing 120, with an empty
  // neighbour 64 wide, ends at 144.
  for (std::uint32_t col = editor.col + 1;
       right - cell.x0 < needed && col < view.extent.columns && !holds_something(view, {col, editor.row}); ++col) {
    right += column_width(view, col);
  }
  const Rect box{std::max(cell.x0, area.x0), cell.y0, std::min(right, area.x1), cell.y1};
  scene.push_layer(t, kesp_ui::Shape{area}, 1.0f);
  scene.fill_rect(t, box, colours.background);
  scene.stroke_rect(t, box, kEditorOutline, colours.accent);
  scene.pop_layer();

  scene.push_layer(t, kesp_ui::Shape{box}, 1.0f);
  const double x = box.x0 + kEditorTextInset;
  const double y = box.y0 + (box.height() - view.metrics.cell_line_height) / 2;
  // Selection character indices become byte offsets; the highlight runs from the width of the text
  // before it for the width of the selected part, 3 pixels in from top and bottom.
  if (const auto selection = editor_selection_chars(view)) {
    const std::string_view all = editor.text;
    const std::size_t from = model::utf8_offset(all, selection->first);
    const std::size_t to = model::utf8_offset(all, selection->second);
    const double before = text.measure(all.substr(0, from), size).width;
    const double selected = text.measure(all.substr(from, to - from), size).width;
    scene.fill_rect(t, {x + before, box.y0 + 3, x + before + selected, box.y1 - 3},
                    colours.accent.multiply_alpha(kEditorSelectionAlpha));
  }
  const FormulaColouring* colouring =
      editor.text.starts_with('=') ? laid_out_colouring(view, std::string_view(editor.text).substr(1)) : nullptr;
  const double caret =
      draw_editor_text(scene, t, text, editor.text, colours.text, caret_char_index(view), size, x, y, box.x1, colouring);
  scene.line(t, {caret, box.y0 + 4}, {caret, box.y1 - 4}, kCaret, colours.accent);
  scene.pop_layer();
}

// Byte offset of character `to`, walking on from character `from` at byte `at`.
std::size_t advance_chars(std::string_view text, std::size_t at, std::size_t from, std::size_t to) {
  // Stops at the end of the text, so a target past the last character yields text.size(). In "aéb"
  // from byte 0, character 0 to character 2 steps 1 byte then 2, returning 3.
  while (from < to && at < text.size()) {
    at += model::utf8_char_at(text, at).length;
    ++from;
  }
  return at;
}

}  // namespace

kesp_ui::Color reference_colour(std::uint64_t index) { return kReferencePalette[index % kReferencePalette.size()]; }

std::optional<std::string> highlighted_formula_text(const GridView& view) {
  const std::optional<std::string_view> formula = highlighted_formula(view);
  if (!formula) return std::nullopt;
  return std::string(*formula);
}

// One colouring per view, keyed by the formula text: the same text returns it unscanned, a
// different one replaces it.
const FormulaColouring& formula_colouring(GridView& view, std::string_view formula) {
  if (view.colouring.formula != formula) view.colouring = scan_colouring(formula);
  return view.colouring;
}

// Never scans, so it can run on the const view while painting; nullptr tells the caller to scan
// into a local.
const FormulaColouring* laid_out_colouring(const GridView& view, std::string_view formula) {
  return view.colouring.formula == formula ? &view.colouring : nullptr;
}

void draw_cell_text(kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                    std::string_view shown, kesp_ui::Color colour, float size, const kesp_ui::Rect& cell,
                    double line_height, bool right_aligned, double zoom) {
  const Rect clip{cell.x0 + 1, cell.y0, cell.x1 - 1, cell.y1};
  if (clip.width() <= 2) return;
  const double width = text.measure(shown, size).width;
  // Only the left inset scales with zoom. Right-aligned, a text 40 wide in a cell ending at 200
  // starts at 200 - 6 - 40 = 154.
  const double x = right_aligned ? cell.x1 - kCellTextInsetRight - width : cell.x0 + kCellTextInsetLeft * zoom;
  const double y = cell.y0 + (cell.height() - line_height) / 2;
  scene.push_layer(t, kesp_ui::Shape{clip}, 1.0f);
  text.draw_text(scene, t, shown, {x, y}, size, colour);
  scene.pop_layer();
}

double draw_editor_text(kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                        std::string_view shown, kesp_ui::Color colour, std::size_t caret, float size, double x,
                        double y, double visible_right, const FormulaColouring* colouring) {
  const bool formula = shown.starts_with('=');
  FormulaColouring scanned;
  if (formula && !colouring) {
    scanned = scan_colouring(shown.substr(1));
    colouring = &scanned;
  }
  const std::size_t length = model::utf8_length(shown);
  const double start = x;
  std::optional<double> caret_x;
  std::size_t chars = 0;
  std::size_t bytes = 0;
  // Draws characters [chars, end_char) as one run; false, drawing nothing, once the runs have reached the
  // right edge. Runs are made as they are drawn, so a long formula costs what shows of it.
  auto run = [&](std::size_t end_char, Color c) {
    end_char = std::min(end_char, length);
    if (end_char <= chars) return true;
    if (x >= visible_right) return false;
    const std::size_t end_byte = advance_chars(shown, bytes, chars, end_char);
    const std::string_view piece = shown.substr(bytes, end_byte - bytes);
    // A caret at the end of a run stands after its last character, so the caret at the end of the text
    // follows the text.
    if (!caret_x && caret >= chars && caret <= end_char) {
      const std::size_t before = advance_chars(shown, bytes, chars, caret) - bytes;
      caret_x = x + text.measure(piece.substr(0, before), size).width;
    }
    x += text.draw_text(scene, t, piece, {x, y}, size, c);
    chars = end_char;
    bytes = end_byte;
    return true;
  };
  bool reached_edge = false;
  if (formula) {
    const std::vector<formula::FormulaReference>& refs = colouring->refs;
    for (std::size_t i = 0; i < refs.size() && !reached_edge; ++i) {
      // Two runs per reference, plain text up to its start and the reference up to its end, both
      // shifted one for the '='. Start 0 and end 2 in the formula colour shown characters 1 and 2,
      // as end_char is exclusive.
      reached_edge = !run(refs[i].start + 1, colour) || !run(refs[i].end + 1, reference_colour(colouring->indices[i]));
    }
  }
  if (!reached_edge) reached_edge = !run(length, colour);
  // If drawing stopped before the caret's run, a caret within the text goes where drawing stopped,
  // at or right of visible_right, and one past the end to the start. When everything was drawn,
  // only such a caret or an empty text lacks caret_x.
  if (reached_edge) return caret_x.value_or(caret <= length ? x : start);
  return caret_x.value_or(start);
}

// Refits columns, then fills view.colouring for the highlighted formula so the const paint finds
// it through laid_out_colouring.
void lay_out_grid_frame(GridView& view, const kesp_ui::TextRenderer& text) {
  update_column_fit(view, text);
  if (const std::optional<std::string_view> formula = highlighted_formula(view)) formula_colouring(view, *formula);
}

void paint_grid(const GridView& view, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                const kesp_ui::TextRenderer& text, const Colours& colours) {
  const Rect area = cells_area(view);
  const Rect grid = view.grid_rect;
  const auto cols = visible_columns(view);
  const auto rows = visible_rows(view);
  scene.fill_rect(t, grid, colours.background);

  const std::vector<SelectionRange> ranges = all_ranges(view);
  // Tints precede the clipped layer so cell text draws over them; ranges are filled one by one, so
  // overlaps are tinted twice.
  for (const SelectionRange& range : ranges) {
    const Rect tint = clamped(range_rect(view, range_bounds(range)), area);
    if (!is_empty(tint)) scene.fill_rect(t, tint, colours.accent.multiply_alpha(kSelectionTintAlpha));
  }

  // Within the clip each layer draws over the last: text, grid lines, active outline, fill handle
  // or preview, reference frames.
  scene.push_layer(t, kesp_ui::Shape{area}, 1.0f);
  paint_cells(view, scene, t, text, colours, cols, rows);
  paint_grid_lines(view, scene, t, colours, area, cols, rows);
  const Rect active = clamped(cell_rect(view, view.active.col, view.active.row), area);
  if (!is_empty(active)) scene.stroke_rect(t, active, kActiveOutline, colours.accent);
  paint_fill(view, scene, t, colours, area);
  paint_references(view, scene, t, area);
  scene.pop_layer();

  std::vector<HeaderLabel> labels;
  labels.reserve(cols.second - cols.first);
  for (std::uint32_t col = cols.first; col < cols.second; ++col) {
    const Rect cell = cell_rect(view, col, 0);
    const bool selected = std::any_of(ranges.begin(), ranges.end(), [&](const SelectionRange& r) {
      const model::CellRange b = range_bounds(r);
      return col >= b.c0 && col <= b.c1;
    });
    labels.push_back({{cell.x0, grid.y0, cell.x1, area.y0}, model::column_letters(col), selected});
  }
  paint_header(scene, t, text, colours, view, {grid.x0, grid.y0, grid.x1, area.y0}, labels,
               {grid.x0, area.y0 - 1, grid.x1, area.y0});

  labels.clear();
  for (std::uint32_t row = rows.first; row < rows.second; ++row) {
    const Rect cell = cell_rect(view, 0, row);
    const bool selected = std::any_of(ranges.begin(), ranges.end(), [&](const SelectionRange& r) {
      const model::CellRange b = range_bounds(r);
      return row >= b.r0 && row <= b.r1;
    });
    labels.push_back({{grid.x0, cell.y0, area.x0, cell.y1}, fmt::format("{}", std::uint64_t{row} + 1), selected});
  }
  paint_header(scene, t, text, colours, view, {grid.x0, area.y0, area.x0, grid.y1}, labels,
               {area.x0 - 1, grid.y0, area.x0, grid.y1});

  // Filled after both headers, so it covers any column label or separator drawn into the corner.
  scene.fill_rect(t, {grid.x0, grid.y0, area.x0, area.y0}, colours.header_background);
  paint_scroll_bars(view, scene, t, colours, area);
  if (view.editor) paint_editor(view, scene, t, text, colours, area);
}

}  // namespace sheets::grid
