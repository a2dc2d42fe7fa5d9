// Painting the cell grid into the window's scene, once per frame: the cells with their rendered values,
// the selection, the grid lines, the active cell, the fill handle or the fill preview, the references of
// the formula being edited or shown, the column and row headers and the scroll bars.
//
// Painting reads the view and changes nothing in it but the fitted column widths (refitted first when the
// data, the metrics or the zoom changed). It visits only the visible columns and rows, whose positions
// come from the edge lists, so a frame costs what the window shows, not what the sheet holds; the
// selection is drawn from its ranges' rectangles, never cell by cell.
//
// Colours come from the theme by role (background, accent, header background, text, muted text, grid
// line, error, thumb); formula references take the fixed reference palette by their colour index.
//
//   paint_grid(view, scene, kesp_ui::Affine::identity(), text, theme.colors);
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <kesp_ui/geometry.h>
#include <kesp_ui/scene.h>
#include <kesp_ui/text_renderer.h>
#include <kesp_ui/theme.h>

#include "grid/grid_view.h"

namespace sheets::grid {

using Colours = kesp_ui::tokens::colors::Colors;

inline constexpr double kCellTextInsetLeft = 6.0;  // times zoom
inline constexpr double kCellTextInsetRight = 6.0;
inline constexpr double kSelectionTintAlpha = 0.15;
inline constexpr double kHeaderHighlightAlpha = 0.3;
inline constexpr double kReferenceTintAlpha = 0.12;
inline constexpr double kActiveCellStroke = 2.0;
inline constexpr double kFillPreviewStroke = 1.5;
inline constexpr double kReferenceStroke = 1.5;

// The colour of the references with colour index `index`, taken modulo the seven of the palette.
kesp_ui::Color reference_colour(std::uint64_t index);

// The formula whose references the grid frames, without its leading "=": the open editor's text, else
// the active cell's raw input; absent when that text is no formula.
std::optional<std::string> highlighted_formula_text(const GridView& view);

// The references and colour indices of `formula` (without its "="), scanned again only when it is not
// the text the view coloured last.
const FormulaColouring& formula_colouring(GridView& view, std::string_view formula);
// The view's colouring when it is that of `formula`; none otherwise, and drawing scans the formula itself.
const FormulaColouring* laid_out_colouring(const GridView& view, std::string_view formula);

// One cell's text, clipped to the cell less a pixel on the left and right (nothing when that leaves 2
// pixels or less), so a long text is cut at the cell's edges and never spills into its neighbours.
void draw_cell_text(kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                    std::string_view shown, kesp_ui::Color colour, float size, const kesp_ui::Rect& cell,
                    double line_height, bool right_aligned, double zoom);

// Draws `shown` from (x, y) in runs: in a formula each reference in its reference colour, the rest in
// `colour`. Returns the x of the caret before character `caret` (after the text when it is the text's
// length; the start x for an empty text or an index past the end).
//
// Runs that would start at or right of `visible_right` are neither measured nor drawn, so a long formula
// costs what shows of it; a caret beyond that point is reported at or right of `visible_right`. A formula's
// references come from `colouring` when given (it must be the formula's), else they are scanned here.
double draw_editor_text(kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                        std::string_view shown, kesp_ui::Color colour, std::size_t caret, float size, double x,
                        double y, double visible_right = std::numeric_limits<double>::infinity(),
                        const FormulaColouring* colouring = nullptr);

// Readies the view for the next frame: fits the columns to their text and colours the highlighted formula.
void lay_out_grid_frame(GridView& view, const kesp_ui::TextRenderer& text);
// Paints the grid as the last `lay_out_grid_frame` left it; changes nothing.
void paint_grid(const GridView& view, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                const kesp_ui::TextRenderer& text, const Colours& colours);

}  // namespace sheets::grid
