// The chart and comment cards drawn over the grid and the buttons on them that a press can hit (what a
// card action does is a press's, app/chrome/chrome_press.h). Up to three chart cards stack at the top
// right (title, "Open" / "Edit" / "Delete", a column or line plot of the source range's numbers); one card for the first comment stands
// at the top left (anchor and author, body, reply count with "Resolve" or "Reopen", "Reply" / "Edit" /
// "Open" / "Delete").
//
// The cards and their buttons are laid out before every frame is drawn (`lay_out_cards`); the drawing
// reads them and changes nothing.
//
//   lay_out_cards(app.chrome, app.view, book);                 // fills app.chrome.card_buttons
//   draw_cards(app.chrome, app.view, book, scene, t, text, theme);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kesp_ui/geometry.h>

#include "app/chrome/card_items.h"
#include "app/chrome/chrome_metrics.h"
#include "formula/cell_values.h"
#include "model/cell_ref.h"

namespace sheets::grid {
struct GridView;
}

namespace kesp_ui {
class Scene;
class TextRenderer;
struct Theme;
}  // namespace kesp_ui

namespace sheets::app {

struct ShownWorkbook;
struct WindowChrome;

// Rows of a chart card, from its top: the button row starts at `header` and is 44 high; the plot spans
// `plot_top`..`plot_bottom`. 26, 86, 160 and 176 with the default metrics.
struct ChartCardRows {
  double header = 0;
  double plot_top = 0;
  double plot_bottom = 0;
  double height = 0;
};
ChartCardRows chart_card_rows(const ChromeMetrics& m);

// Rows of the comment card, from its top: the header's text at 22, the body's at `body`, the reply
// line's at `reply`, the button row from `buttons` (44 high). 48, 84, 112 and 178 with the defaults.
struct CommentCardRows {
  double body = 0;
  double reply = 0;
  double buttons = 0;
  double height = 0;
};
CommentCardRows comment_card_rows(const ChromeMetrics& m);

inline constexpr std::size_t kMaxChartCards = 3;
inline constexpr std::size_t kMaxPlottedNumbers = 48;

// The numbers a chart over `range` plots: the cells holding a finite number, row by row and within a row
// column by column, at most 48. A value that is not finite is no number to a plot.
std::vector<double> chart_values(std::span<const formula::CellValues::Entry> values, const model::CellRange& range);

// Places the chart cards and the comment card (once the workbook is open) and their buttons, replacing
// those of the last frame.
void lay_out_cards(WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book);
// The cards where the last layout placed them.
void draw_cards(const WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book,
                kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                const kesp_ui::Theme& theme);

// "B2:E7".
std::string range_text(const model::CellRange& range);

}  // namespace sheets::app
