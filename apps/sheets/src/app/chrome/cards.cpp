/*
 * Lays out and draws the chart and comment cards that float over the cells. lay_out_cards empties
 * the chrome's card places and card buttons, then, for an opened book, stacks chart cards at the
 * top right of the cell area and places one comment card at the top left. It records each card's
 * rectangle and each button's hit rectangle with its action. draw_cards only reads those recorded
 * places, so a frame must lay out before it draws. chart_card_rows, comment_card_rows and
 * ButtonRow give layout and drawing the same arithmetic, which keeps every hit rectangle under its
 * drawn label.
 */
#include "app/chrome/cards.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <fmt/core.h>
#include <kesp_ui/surface.h>

#include "app/chrome/shown_workbook.h"
#include "app/chrome/window_chrome.h"
#include "app/chrome/window_layout.h"
#include "doc/annotations.h"
#include "grid/grid_view.h"
#include "grid/selection.h"
#include "model/utf8.h"

namespace sheets::app {
namespace {

using kesp_ui::Rect;

// The height of every button row, used both as the hit rectangle's height and as the band a label
// is centred in.
constexpr double kButtonRow = 44;
constexpr double kChartTitleTop = 21;
constexpr double kMinChartHeader = 26;
constexpr double kPlotHeight = 74;
constexpr double kChartCardMaxWidth = 300;
constexpr double kChartCardMinWidth = 180;
constexpr double kBarInset = 2;
constexpr double kMinBarHeight = 2;
constexpr double kLineWidth = 2.0;
constexpr double kMiterLimit = 4.0;
constexpr double kCommentHeader = 22;
constexpr double kMinCommentBody = 26;
constexpr double kMinCommentReply = 36;
constexpr double kMinCommentButtons = 28;
constexpr double kCommentCardMinWidth = 200;
constexpr double kCommentCardMaxWidth = 310;
constexpr std::size_t kCommentBodyChars = 56;
constexpr std::string_view kNoNumbers = "Select numeric cells to plot";

// The label is only drawn; the action is what the laid-out button carries.
struct LabelledAction {
  std::string_view label;
  CardAction action;
};

// The buttons of a chart card and of the comment card, in the order they stand left to right.
std::array<LabelledAction, 3> chart_buttons(const doc::SheetChart& chart) {
  // Open selects the first cell of the chart's source range.
  return {{{"Open", card::OpenRange{chart.range.c0, chart.range.r0}},
           {"Edit", card::EditChart{chart.id}},
           {"Delete", card::DeleteChart{chart.id}}}};
}

// Four buttons in this order; the resolve toggle is a fifth, unlabelled button that
// lay_out_comment_card adds on the reply line.
std::array<LabelledAction, 4> comment_buttons(const doc::SheetComment& comment) {
  return {{{"Reply", card::Reply{comment.id}},
           {"Edit", card::EditComment{comment.id}},
           {"Open", card::OpenRange{comment.range.c0, comment.range.r0}},
           {"Delete", card::DeleteComment{comment.id}}}};
}

// A card's width in a grid band of that width.
double chart_card_width(const Rect& grid) { return std::min(kChartCardMaxWidth, std::max(grid.width(), kChartCardMinWidth)); }
// Clamped to 200..310 whatever the grid's width, so in a grid 150 wide the card is 200 wide and
// overhangs it; a 250-wide grid gives 250.
double comment_card_width(const Rect& grid) {
  return std::min(std::max(grid.width(), kCommentCardMinWidth), kCommentCardMaxWidth);
}

// A card's row of buttons: its inner width cut into equal slots, one button each, `top`..`top` + 44. The
// layout and the drawing place each slot with the same arithmetic.
struct ButtonRow {
  double left = 0;
  double right = 0;
  double top = 0;
  std::size_t count = 0;

  // With left 10, right 290 and count 3, each slot is 93.33 wide and slot_left(2) is 196.67. Count
  // is always the template's N, 3 or 4, so it is never zero.
  double slot() const { return (right - left) / static_cast<double>(count); }
  double slot_left(std::size_t i) const { return left + slot() * static_cast<double>(i); }
};

// The array is taken by value so each action can be moved into its button.
template <std::size_t N>
void lay_out_buttons(std::vector<CardButton>& out, double left, double right, double top,
                     std::array<LabelledAction, N> buttons) {
  const ButtonRow row{left, right, top, N};
  for (std::size_t i = 0; i < N; ++i) {
    const double x0 = row.slot_left(i);
    // The hit rectangle covers the whole slot, not just the label's measured width.
    out.push_back({Rect{x0, row.top, x0 + row.slot(), row.top + kButtonRow}, std::move(buttons[i].action)});
  }
}

// Each label in the accent colour, centred in its slot.
template <std::size_t N>
void draw_buttons(const WindowChrome& chrome, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                  const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme, double left, double right,
                  double top, const std::array<LabelledAction, N>& buttons) {
  const ChromeMetrics& m = chrome.metrics;
  const ButtonRow row{left, right, top, N};
  const double slot = row.slot();
  for (std::size_t i = 0; i < N; ++i) {
    const double width = text.measure(buttons[i].label, m.small_size).width;
    // Centred horizontally on the slot's middle; vertically, the small line height is centred in
    // the 44-high row.
    text.draw_text(scene, t, buttons[i].label,
                   {row.slot_left(i) + slot / 2 - width / 2, row.top + (kButtonRow - m.small_line) / 2}, m.small_size,
                   theme.colors.accent);
  }
}

// Plots the chart's finite numbers from its source range inside `plot`: a polyline for line
// charts, bars for every other kind.
void draw_plot(const WindowChrome& chrome, const grid::GridView& view, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
               const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme, const doc::SheetChart& chart,
               const Rect& plot) {
  const ChromeMetrics& m = chrome.metrics;
  const std::vector<double> values = chart_values(view.data.values(), chart.range);
  if (values.empty()) {
    text.draw_text(scene, t, kNoNumbers, {plot.x0, plot.y0 + (plot.height() - m.body_line) / 2}, m.body_size,
                   theme.colors.text_muted);
    return;
  }
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  const double low = *lo;
  // At least 1 so equal values never divide by zero; if all values are equal every point sits on
  // the plot's bottom edge.
  const double span = std::max(std::abs(*hi - low), 1.0);
  const double n = static_cast<double>(values.size());
  if (chart.kind == doc::kChartLine) {
    // One number cannot make a line, so a single-value line chart draws nothing, not even the
    // no-numbers message.
    if (values.size() < 2) return;
    const double step = plot.width() / (n - 1);
    auto point = [&](std::size_t i) {
      // Values rise from the plot's bottom: with values 3, 5, 7 the low is 3 and the span 4, so 5
      // stands at half the plot's height.
      return kesp_ui::Point{plot.x0 + step * static_cast<double>(i), plot.y1 - (values[i] - low) / span * plot.height()};
    };
    for (std::size_t i = 1; i < values.size(); ++i) {
      scene.line(t, point(i - 1), point(i), kesp_ui::Stroke{kLineWidth, kMiterLimit, {}}, theme.colors.accent);
    }
    return;
  }
  const double slot = plot.width() / n;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double x = plot.x0 + slot * static_cast<double>(i);
    // The lowest value computes to height 0; the 2-pixel minimum keeps its bar visible.
    const double height = std::max(plot.height() * (values[i] - low) / span, kMinBarHeight);
    // Each bar is inset 2 on both sides of its slot, leaving a 4-pixel gap between neighbours.
    scene.fill_rect(t, {x + kBarInset, plot.y1 - height, x + slot - kBarInset, plot.y1}, theme.colors.accent);
  }
}

// The chart cards stack at the top right of the cells, as many of the first three as fit above the
// grid's bottom.
void lay_out_chart_cards(WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book) {
  const ChromeMetrics& m = chrome.metrics;
  const Rect& grid = chrome.layout.grid;
  const auto [area_top, area_right] = cell_area_origin(chrome, view);
  const ChartCardRows rows = chart_card_rows(m);
  const double width = chart_card_width(grid);
  const double x1 = area_right - m.space_m;
  const double x0 = x1 - width;
  const std::vector<doc::SheetChart>& charts = book.charts;
  for (std::size_t k = 0; k < std::min(charts.size(), kMaxChartCards); ++k) {
    // Cards stack downward, each one card height plus space_m below the last.
    const double top = area_top + m.space_m + static_cast<double>(k) * (rows.height + m.space_m);
    // Stops at the first card that would cross the grid's bottom, so no later chart is ever shown
    // past a gap.
    if (top + rows.height > grid.y1) break;
    // A place and its buttons are pushed together, so places[k] belongs to charts[k].
    chrome.card_places.charts.push_back({x0, top, x1, top + rows.height});
    lay_out_buttons(chrome.card_buttons, x0 + m.space_m, x1 - m.space_m, top + rows.header, chart_buttons(charts[k]));
  }
}

void draw_chart_cards(const WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book,
                      kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                      const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  const ChromeMetrics& m = chrome.metrics;
  const ChartCardRows rows = chart_card_rows(m);
  const std::vector<Rect>& places = chrome.card_places.charts;
  // Bounded by both sizes: only charts that layout placed are drawn, and a shorter chart list
  // cannot be overrun.
  for (std::size_t k = 0; k < places.size() && k < book.charts.size(); ++k) {
    const doc::SheetChart& chart = book.charts[k];
    const Rect& place = places[k];
    const double top = place.y0;
    kesp_ui::surface::card(scene, t, place, theme.card_radius, theme.colors.surface);
    // The same width layout used, so the title's elision matches the card's placed inner width.
    const double width = chart_card_width(chrome.layout.grid);
    const std::string title = text.elide_to_width_weighted(chart.title, m.body_size, 0, width - 2 * m.space_m);
    text.draw_text(scene, t, title, {place.x0 + m.space_m, top + kChartTitleTop}, m.body_size, theme.colors.text);
    const double left = place.x0 + m.space_m;
    const double right = place.x1 - m.space_m;
    draw_buttons(chrome, scene, t, text, theme, left, right, top + rows.header, chart_buttons(chart));
    draw_plot(chrome, view, scene, t, text, theme, chart, {left, top + rows.plot_top, right, top + rows.plot_bottom});
  }
}

// A single cell reads as "B2", anything larger as "B2:D5".
std::string anchor_text(const model::CellRange& range) {
  if (range.c0 == range.c1 && range.r0 == range.r1) return model::cell_a1_name(range.c0, range.r0);
  return range_text(range);
}

// The comment card of the sheet's first comment, at the top left of the cells.
void lay_out_comment_card(WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book) {
  // With no comment, card_places.comment stays empty from lay_out_cards and no comment buttons
  // exist.
  if (book.comments.empty()) return;
  const doc::SheetComment& comment = book.comments.front();
  const ChromeMetrics& m = chrome.metrics;
  const Rect& grid = chrome.layout.grid;
  const CommentCardRows rows = comment_card_rows(m);
  // Starts just right of the row headers, so the card never covers them.
  const double x0 = grid.x0 + grid::row_header_width(view) + m.space_m;
  const double x1 = x0 + comment_card_width(grid);
  const double top = cell_area_origin(chrome, view).first + m.space_m;
  const double left = x0 + m.space_m;
  const double right = x1 - m.space_m;
  chrome.card_places.comment = Rect{x0, top, x1, top + rows.height};
  lay_out_buttons(chrome.card_buttons, left, right, top + rows.buttons, comment_buttons(comment));
  // The reply line itself resolves or reopens; it has no label of its own.
  const double bottom = top + std::min(rows.reply + m.small_line / 2 + kCommentHeader, rows.buttons);
  chrome.card_buttons.push_back(
      {Rect{left, bottom - kButtonRow, right, bottom}, card::SetResolved{comment.id, !comment.resolved}});
}

void draw_comment_card(const WindowChrome& chrome, const ShownWorkbook& book, kesp_ui::Scene& scene,
                       const kesp_ui::Affine& t,
                       const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  // Draws only what layout placed, and only if the book still has a comment to show.
  if (!chrome.card_places.comment || book.comments.empty()) return;
  const doc::SheetComment& comment = book.comments.front();
  const ChromeMetrics& m = chrome.metrics;
  const CommentCardRows rows = comment_card_rows(m);
  const Rect& place = *chrome.card_places.comment;
  const double x0 = place.x0;
  const double top = place.y0;
  const double width = comment_card_width(chrome.layout.grid);
  const double left = x0 + m.space_m;
  const double right = place.x1 - m.space_m;
  const double text_width = width - 2 * m.space_m;
  kesp_ui::surface::card(scene, t, place, theme.card_radius, theme.colors.surface);

  // Reads like "B2 · author" with " · Resolved" appended for a resolved comment.
  const std::string header = fmt::format("{} \u00b7 {}{}", anchor_text(comment.range), comment.author,
                                         comment.resolved ? " \u00b7 Resolved" : "");
  text.draw_text(scene, t, text.elide_to_width_weighted(header, m.body_size, 0, text_width),
                 {left, top + kCommentHeader}, m.body_size, theme.colors.text);
  // utf8_offset cuts the body after 56 characters without splitting a code point; width elision
  // then shortens it further if needed.
  const std::string_view body =
      std::string_view(comment.body).substr(0, model::utf8_offset(comment.body, kCommentBodyChars));
  text.draw_text(scene, t, text.elide_to_width_weighted(body, m.body_size, 0, text_width), {left, top + rows.body},
                 m.body_size, theme.colors.text_muted);
  const std::size_t replies = comment.replies.size();
  // Reads like "1 reply · Resolve"; this is the text the unlabelled toggle rectangle covers.
  text.draw_text(scene, t,
                 fmt::format("{} {} \u00b7 {}", replies, replies == 1 ? "reply" : "replies",
                             comment.resolved ? "Reopen" : "Resolve"),
                 {left, top + rows.reply}, m.small_size, theme.colors.accent);

  draw_buttons(chrome, scene, t, text, theme, left, right, top + rows.buttons, comment_buttons(comment));
}

}  // namespace

// Always two names, so a single cell gives "B2:B2"; anchor_text avoids that for card headers.
std::string range_text(const model::CellRange& range) {
  return fmt::format("{}:{}", model::cell_a1_name(range.c0, range.r0), model::cell_a1_name(range.c1, range.r1));
}

// Offsets from the card's top. With body_line 20, small_line 16 and space_xs 4, header = max(20 +
// 21 + 4 − 14, 26) = 31, which puts the button labels a little below the title.
ChartCardRows chart_card_rows(const ChromeMetrics& m) {
  ChartCardRows rows;
  rows.header = std::max(m.body_line + kChartTitleTop + m.space_xs - (kButtonRow - m.small_line) / 2, kMinChartHeader);
  rows.plot_top = rows.header + kButtonRow + m.space_l;
  rows.plot_bottom = rows.plot_top + kPlotHeight;
  // The plot is 74 high, with space_l above it after the buttons and again below it before the
  // card's edge.
  rows.height = rows.plot_bottom + m.space_l;
  return rows;
}

// Each row's offset builds on the one before: body below the 22-high header, then reply, then
// buttons; height adds a button row and a 22 bottom margin.
CommentCardRows comment_card_rows(const ChromeMetrics& m) {
  CommentCardRows rows;
  rows.body = std::max(m.body_line + m.space_s, kMinCommentBody) + kCommentHeader;
  rows.reply = std::max(m.body_line + m.space_l, kMinCommentReply) + rows.body;
  rows.buttons = rows.reply + std::max(m.space_m + m.small_line, kMinCommentButtons);
  rows.height = rows.buttons + kButtonRow + kCommentHeader;
  return rows;
}

// Collects the finite numbers inside `range`, in reading order, up to kMaxPlottedNumbers; text,
// errors, infinities and NaN are skipped.
std::vector<double> chart_values(std::span<const formula::CellValues::Entry> values, const model::CellRange& range) {
  std::vector<double> out;
  // The values are in reading order, so the range's rows are one stretch of them.
  auto it = std::lower_bound(values.begin(), values.end(), range.first(),
                             [](const auto& entry, const model::CellRef& key) {
                               return formula::row_major_less(entry.first, key);
                             });
  // Stops at the first entry past row r1, so entries after the range are never visited; for B2:C3
  // the walk ends at the first entry of row 4.
  for (; it != values.end() && it->first.row <= range.r1 && out.size() < kMaxPlottedNumbers; ++it) {
    // Entries in the range's rows but outside its columns, like A3 or D2 for B2:C3, lie inside the
    // stretch and are skipped.
    if (it->first.col < range.c0 || it->first.col > range.c1) continue;
    const double* number = std::get_if<double>(&it->second);
    if (number && std::isfinite(*number)) out.push_back(*number);
  }
  return out;
}

void lay_out_cards(WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book) {
  // Cleared first, so a press only hits buttons from this layout, and an unopened book has no
  // buttons at all.
  chrome.card_buttons.clear();
  chrome.card_places = {};
  if (!book.opened) return;
  lay_out_chart_cards(chrome, view, book);
  lay_out_comment_card(chrome, view, book);
}

void draw_cards(const WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book,
                kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                const kesp_ui::Theme& theme) {
  // The comment card is drawn after the chart cards, so it paints over any chart card it overlaps.
  draw_chart_cards(chrome, view, book, scene, t, text, theme);
  draw_comment_card(chrome, book, scene, t, text, theme);
}

}  // namespace sheets::app
