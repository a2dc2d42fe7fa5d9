/*
 * Lays out and paints one frame of the window's chrome around the grid. `lay_out_frame` runs first
 * with mutable access to the app. It refreshes the metrics, and lays the window out again only
 * when they changed. It sizes the name box input, caches the formula field's caret stops, and
 * places the status pill and its hover state. `draw_window` then takes the app by const reference
 * and paints back to front, so later layers such as menus, the rename editor and the palette cover
 * earlier ones. The cached caret stops serve both the formula text drawing and the press lookup in
 * `nearest_caret_stop`.
 */
#include "app/chrome/draw_window.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <kesp_ui/edit_core.h>
#include <kesp_ui/status_bubble.h>
#include <kesp_ui/surface.h>

#include "app/chrome/cards.h"
#include "app/chrome/overlays.h"
#include "app/chrome/palette.h"
#include "app/chrome/shown_workbook.h"
#include "app/chrome/status_line.h"
#include "app/chrome/window_layout.h"
#include "app/sheets_app.h"
#include "app/workbook/commands.h"
#include "app/workbook/refresh.h"
#include "grid/cell_editor.h"
#include "grid/paint_grid.h"
#include "grid/selection.h"
#include "model/utf8.h"

namespace sheets::app {
namespace {

using kesp_ui::Color;
using kesp_ui::Rect;

// Indexed by `tab_colour` modulo the array size, so any stored sheet colour index is in range; for
// example, index 7 picks the second entry.
constexpr std::array<Color, 6> kTabColours{Color::rgb(0xe2, 0x5b, 0x5b), Color::rgb(0xe0, 0x8a, 0x2a),
                                           Color::rgb(0x3f, 0xbb, 0x53), Color::rgb(0x54, 0x9b, 0xf5),
                                           Color::rgb(0xb1, 0x6c, 0xf0), Color::rgb(0xe2, 0x63, 0xb0)};
constexpr double kChipStrength = 3.0;
constexpr double kSelectionAlpha = 0.3;
constexpr double kCaretWidth = 1.5;
constexpr double kMiterLimit = 4.0;
constexpr double kFocusRingWidth = 2.0;
constexpr double kTabMarkerHeight = 3.0;
constexpr double kPillClipX = 12.0;
constexpr double kPillClipY = 14.0;
constexpr std::string_view kOpeningWorkbook = "Opening workbook\u2026";

// Top of a line of `line_height` centred vertically in `box`.
double centred_top(const Rect& box, double line_height) { return box.y0 + (box.height() - line_height) / 2; }

// Normalises `r` so a rectangle with swapped corners still works, insets it by one unit on every
// side and lowers the radius by one, floored at zero, so the ring stays concentric with the
// control's rounded corners. A radius of 0.5 becomes 0.
void focus_ring(kesp_ui::Scene& scene, const kesp_ui::Affine& t, const Rect& r, double radius, Color accent) {
  const Rect ring{std::min(r.x0, r.x1) + 1, std::min(r.y0, r.y1) + 1, std::max(r.x0, r.x1) - 1,
                  std::max(r.y0, r.y1) - 1};
  scene.stroke_rounded_rect(t, ring, std::max(radius - 1, 0.0), kesp_ui::Stroke{kFocusRingWidth, kMiterLimit, {}}, accent);
}

// Paints the toolbar ground, then each item over it: an accent-filled rounded rectangle with a
// contrasting label when its menu is open, otherwise a card, tinted as an accent chip only for the
// auto-sum action. Labels are centred horizontally by their measured width and vertically by
// `centred_top`, and a one-unit edge line closes the bar's bottom.
void draw_toolbar(const SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                  const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  const ChromeMetrics& m = app.chrome.metrics;
  const WindowLayout& layout = app.chrome.layout;
  const auto& colours = theme.colors;
  scene.fill_rect(t, layout.toolbar, colours.surface);
  for (const ToolbarItem& item : layout.toolbar_items) {
    // An item without a menu is never drawn as open.
    const bool open = item.menu_id != kNoMenu && app.chrome.overlays.open_menu == item.menu_id;
    Color label_colour = colours.text;
    if (open) {
      scene.fill_rounded_rect(t, item.rect, theme.control_radius, colours.accent);
      label_colour = colours.on_accent(kChipStrength);
    } else {
      const Color ground =
          item.action_kind == kAutoSumAction ? colours.accent_chip_on(colours.surface, kChipStrength) : colours.surface;
      kesp_ui::surface::card(scene, t, item.rect, theme.control_radius, ground);
    }
    // The label is measured after `menu_label` has turned it into what is drawn, so the centring
    // uses the real drawn width.
    const std::string label = menu_label(item.label, item.menu_id != kNoMenu);
    const double width = text.measure(label, m.body_size).width;
    text.draw_text(scene, t, label, {(item.rect.x0 + item.rect.x1) / 2 - width / 2, centred_top(item.rect, m.body_line)},
                   m.body_size, label_colour);
  }
  const Rect& bar = layout.toolbar;
  scene.fill_rect(t, {bar.x0, bar.y1 - 1, bar.x1, bar.y1}, kesp_ui::surface::edge_on(colours.surface));
}

// Measures the formula field's caret stops again when its text, size, scale or extent changed.
void lay_out_formula_caret_stops(SheetsApp& app, const kesp_ui::TextRenderer& text) {
  const ChromeMetrics& m = app.chrome.metrics;
  const Rect& field = app.chrome.layout.formula_field;
  std::string shown = grid::active_cell_text(app.view);
  FormulaCaretStops& caret = app.chrome.caret;
  const double start = field.x0 + m.space_s;
  // Reuses the stops only when every input that shapes them is unchanged. The emptiness test
  // forces the first measure, because `formula_caret_stops` always returns at least the start
  // stop, so a measured cache is never empty.
  if (!caret.stops.empty() && caret.text == shown && caret.size == m.large_size && caret.scale == text.text_scale() &&
      caret.start == start && caret.right == field.x1) {
    return;
  }
  caret.stops = formula_caret_stops(text, shown, m.large_size, start, field.x1);
  // `shown` is moved into the cache only after the stops were measured from it.
  caret.text = std::move(shown);
  caret.size = m.large_size;
  caret.scale = text.text_scale();
  caret.start = start;
  caret.right = field.x1;
}

// Relies on `lay_out_formula_caret_stops` having run this frame: `stops` then holds at least the
// start, so `front()` and `back()` are valid. The text drawn is the cached text rather than a
// fresh read of the view.
void draw_formula_text(const SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                       const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  const ChromeMetrics& m = app.chrome.metrics;
  const Rect& field = app.chrome.layout.formula_field;
  const std::string& shown = app.chrome.caret.text;
  const std::vector<double>& stops = app.chrome.caret.stops;
  // A character past the stops stands beyond the field's edge, where the last stop is.
  auto stop = [&](std::uint64_t index) { return index < stops.size() ? stops[index] : stops.back(); };

  // Clips to the field's rounded shape, so text past the last stop and the selection fill stay
  // inside the border.
  scene.push_layer(t, kesp_ui::Shape{field, theme.control_radius}, 1.0f);
  const double y = centred_top(field, m.large_line);
  if (app.view.editor) {
    // The selection is filled before the text so the characters sit on top. Character indices turn
    // into x positions through `stop`, so a selection reaching past the measured prefix ends at
    // the field's edge.
    if (const auto selection = grid::editor_selection_chars(app.view)) {
      scene.fill_rect(t, {stop(selection->first), y, stop(selection->second), y + m.large_line},
                      theme.colors.accent.multiply_alpha(kSelectionAlpha));
    }
  }
  // A formula gets its colouring from the part after the leading '=', while any other value is
  // drawn in one colour. Empty text draws nothing, though a caret may still follow.
  if (shown.starts_with('=')) {
    grid::draw_editor_text(scene, t, text, shown, theme.colors.text, 0, m.large_size, stops.front(), y, field.x1,
                           grid::laid_out_colouring(app.view, std::string_view(shown).substr(1)));
  } else if (!shown.empty()) {
    text.draw_text(scene, t, shown, {stops.front(), y}, m.large_size, theme.colors.text);
  }
  // The caret is drawn last so it stays above both the text and the selection.
  if (const auto index = editor_caret_index(app.view)) {
    const double x = stop(*index);
    scene.line(t, {x, y}, {x, y + m.large_line}, kesp_ui::Stroke{kCaretWidth, kMiterLimit, {}}, theme.colors.accent);
  }
  scene.pop_layer();
}

// The name box less its padding: where its text stands, open or closed.
Rect name_box_text_rect(const ChromeMetrics& m, const Rect& box) {
  // Insets `space_s` on the left, `space_xs` on the right and 2 at the top and bottom. With
  // `space_s` 8 and `space_xs` 4, a box from x 0 to 100 gives text from 8 to 96.
  return {box.x0 + m.space_s, box.y0 + 2, box.x1 - m.space_xs, box.y1 - 2};
}

// The name box's input takes the body size and the box less its padding.
void lay_out_name_box_input(SheetsApp& app) {
  // There is nothing to lay out while the name box is closed. Running every frame keeps an open
  // input following changes in metrics and layout.
  if (!app.chrome.overlays.name_box) return;
  const ChromeMetrics& m = app.chrome.metrics;
  kesp_ui::TextInput& input = *app.chrome.overlays.name_box;
  // The font size is written only when it differs from the body size, which replaces the name
  // box's own starting size.
  if (input.font_size() != m.body_size) input.set_font_size(m.body_size);
  input.apply_layout_external(name_box_text_rect(m, app.chrome.layout.name_box));
}

// Paints the name box card: while the input is open it gets a focus ring and the input draws
// itself, otherwise the selection label is drawn clipped to the padded box. Then it paints the
// slanted "fx" centred in its box, and the formula field card, ringed while a cell editor is open,
// with its text.
void draw_formula_bar(const SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                      const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  const ChromeMetrics& m = app.chrome.metrics;
  const WindowLayout& layout = app.chrome.layout;
  const auto& colours = theme.colors;
  scene.fill_rect(t, layout.formula_bar, colours.background);
  const Rect& box = layout.name_box;
  kesp_ui::surface::card(scene, t, box, theme.control_radius, colours.surface);
  if (app.chrome.overlays.name_box) {
    focus_ring(scene, t, box, theme.control_radius, colours.accent);
    kesp_ui::DrawCtx fresh;
    app.chrome.overlays.name_box->draw(scene, t, text, theme, fresh);
  } else {
    // A long range ("A100000:F102000") ends at the box's padding, as the open input's text does, rather
    // than running on under "fx".
    scene.push_layer(t, kesp_ui::Shape{name_box_text_rect(m, box)}, 1.0f);
    // Drawn at the same weight as the active tab's name.
    text.draw_text_weighted(scene, t, grid::selection_label(app.view), {box.x0 + m.space_s, centred_top(box, m.body_line)},
                            m.body_size, 2, colours.text);
    scene.pop_layer();
  }

  const Rect& fx = layout.fx_box;
  kesp_ui::TextStyle fx_style = kesp_ui::TextRenderer::renderer_input_style(m.large_size);
  // The input style at the large size, slanted, gives "fx" its look; it is centred by the measured
  // `fx_width` rather than a fresh measure.
  fx_style.slant = 1;
  text.draw_text_styled(scene, t, "fx", {(fx.x0 + fx.x1) / 2 - m.fx_width / 2, centred_top(fx, m.large_line)}, fx_style,
                        colours.text_secondary);

  kesp_ui::surface::card(scene, t, layout.formula_field, theme.control_radius, colours.background);
  if (app.view.editor) focus_ring(scene, t, layout.formula_field, theme.control_radius, colours.accent);
  draw_formula_text(app, scene, t, text, theme);
}

// A tab's marker comes from its sheet's own colour when it has one, otherwise from the accent if
// the tab is active, otherwise there is none. A sheet index past the colour or name lists yields
// no colour and an empty name, not an out-of-range read. Names are elided to the tab width less
// `space_m` on each side, floored at zero, and centred by the width measured at the same weight
// they were elided for.
void draw_tabs(const SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
               const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  const ChromeMetrics& m = app.chrome.metrics;
  const WindowLayout& layout = app.chrome.layout;
  const auto& colours = theme.colors;
  const auto& names = app.workbook.derived.sheet_names;
  const auto& sheet_colours = app.workbook.derived.sheet_colors;
  for (const TabRect& tab : layout.tabs) {
    const bool active = tab.sheet == app.workbook.derived.active_sheet;
    const Rect& r = tab.rect;
    if (active) scene.fill_rounded_rect(t, r, theme.control_radius, colours.background);
    std::optional<Color> marker;
    if (tab.sheet < sheet_colours.size() && sheet_colours[tab.sheet]) {
      marker = tab_colour(*sheet_colours[tab.sheet]);
    } else if (active) {
      marker = colours.accent;
    }
    if (marker) scene.fill_rect(t, {r.x0 + m.space_xs, r.y1 - kTabMarkerHeight, r.x1 - m.space_xs, r.y1}, *marker);
    const std::uint8_t weight = active ? 2 : 0;
    const std::string_view name = tab.sheet < names.size() ? std::string_view(names[tab.sheet]) : std::string_view();
    const std::string shown =
        text.elide_to_width_weighted(name, m.body_size, weight, std::max(r.width() - 2 * m.space_m, 0.0));
    const double width = text.measure_weighted(shown, m.body_size, weight).width;
    text.draw_text_weighted(scene, t, shown, {(r.x0 + r.x1) / 2 - width / 2, centred_top(r, m.body_line)}, m.body_size,
                            weight, active ? colours.text : colours.text_secondary);
  }
}

// Paints the strip ground with a one-unit edge line along its top, the sheet tabs, and the
// new-sheet button, whose "+" is centred by the stored `plus_width` and `plus_height`.
void draw_bottom_strip(const SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                       const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  const ChromeMetrics& m = app.chrome.metrics;
  const WindowLayout& layout = app.chrome.layout;
  const auto& colours = theme.colors;
  const Rect& strip = layout.bottom_strip;
  scene.fill_rect(t, strip, colours.surface);
  scene.fill_rect(t, {strip.x0, strip.y0, strip.x1, strip.y0 + 1}, kesp_ui::surface::edge_on(colours.surface));
  draw_tabs(app, scene, t, text, theme);
  const Rect& plus = layout.new_sheet_button;
  kesp_ui::surface::card(scene, t, plus, theme.control_radius, colours.background);
  text.draw_text(scene, t, "+", {(plus.x0 + plus.x1) / 2 - m.plus_width / 2, centred_top(plus, m.plus_height)},
                 m.heading_size, colours.text_secondary);
}

// Covers the grid with a translucent layer of the background colour and centres the message both
// ways by its measured size.
void draw_loading_overlay(const SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                          const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  if (!loading_overlay_shown(app)) return;
  const ChromeMetrics& m = app.chrome.metrics;
  const Rect& grid = app.chrome.layout.grid;
  scene.fill_rect(t, grid, theme.colors.background.multiply_alpha(kLoadingOverlayAlpha));
  const kesp_ui::TextSize size = text.measure(kOpeningWorkbook, m.large_size);
  const kesp_ui::Point centre = grid.center();
  text.draw_text(scene, t, kOpeningWorkbook, {centre.x - size.width / 2, centre.y - size.height / 2}, m.large_size,
                 theme.colors.text);
}

// Places the status pill at the bottom right of the grid for the current status line, and tells the
// bubble whether the pointer hovers it.
void lay_out_status_pill(SheetsApp& app, const kesp_ui::TextRenderer& text, support::Instant now) {
  // With no status line there is no pill: clearing it makes `draw_status_pill` return at once.
  std::optional<std::string> line = status_line_text(app.status, active_cell_format(app.workbook, app.view));
  if (!line) {
    app.chrome.pill.reset();
    return;
  }
  const ChromeMetrics& m = app.chrome.metrics;
  const WindowLayout& layout = app.chrome.layout;
  const kesp_ui::Size size = kesp_ui::status_bubble::pill_size(text, *line, m.body_size);
  // The pill is at least one body line plus `space_s` above and below tall, even when the measured
  // pill is shorter.
  const double height = std::max(size.height, m.body_line + 2 * m.space_s);
  const double right = layout.bounds.x1 - m.space_m;
  // The bottom sits `kPillLift` plus `space_s` above the grid's bottom, and the right edge sits
  // `space_m` in from the window's right.
  const double bottom = layout.grid.y1 - kPillLift - m.space_s;
  const Rect pill{right - size.width, bottom - height, right, bottom};

  const kesp_ui::Point pointer = app.view.last_pointer;
  // A pinned status always counts as hovered. Otherwise the hover region runs from
  // `kPillHoverMarginX` left of the pill and `kPillHoverMarginY` above it to the window's right
  // edge and the top of the bottom strip. With `pill.x0` at 500, a pointer at x 460 or further
  // right qualifies.
  const bool hovered = app.status.pinned ||
                       (pointer.x >= pill.x0 - kPillHoverMarginX && pointer.y >= pill.y0 - kPillHoverMarginY &&
                        pointer.x < layout.bounds.x1 && pointer.y < layout.bottom_strip.y0);
  app.status.bubble.set_hover(hovered, now);
  app.chrome.pill = StatusPill{std::move(*line), pill};
}

void draw_status_pill(const SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                      const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme, support::Instant now) {
  if (!app.chrome.pill) return;
  const ChromeMetrics& m = app.chrome.metrics;
  const Rect& pill = app.chrome.pill->rect;
  const std::string& line = app.chrome.pill->line;
  float alpha = 0.0f;
  // Under reduced motion the bubble's visibility decides all-or-nothing. Otherwise its time-based
  // alpha fades the whole pill, and a zero alpha skips drawing.
  if (app.flags.reduced_motion) {
    // Without motion the pill is either shown or not; it never fades.
    if (!app.status.bubble.is_visible(now)) return;
    alpha = 1.0f;
  } else {
    alpha = app.status.bubble.alpha(now);
    if (alpha <= 0.0f) return;
  }
  // The clip is inflated beyond the pill, so drawing just outside its rectangle stays visible, and
  // the layer's alpha applies to all of it at once.
  scene.push_layer(t, kesp_ui::Shape{pill.inflate(kPillClipX, kPillClipY)}, alpha);
  kesp_ui::status_bubble::draw_pill(scene, t, text, theme, pill, line, m.body_size);
  scene.pop_layer();
}

}  // namespace

ShownWorkbook shown_workbook(const SheetsApp& app) {
  const DerivedState& derived = app.workbook.derived;
  // `opened` is true once the document heads are present; `draw_window` draws cards only then.
  return {derived.sheet_names,        derived.sheet_colors, derived.settings, effective_locale(app.workbook),
          derived.active_cell_format, derived.charts,       derived.comments, derived.doc_heads.has_value()};
}

kesp_ui::Color tab_colour(std::uint32_t index) { return kTabColours[index % kTabColours.size()]; }

bool loading_overlay_shown(const SheetsApp& app) {
  // The overlay shows while loading, or after a load has started and the app is not yet ready,
  // except in screenshot mode.
  return app.flags.loading || (app.flags.load_started && !app.ready() && !app.screenshot_mode());
}

void refresh_chrome_metrics(SheetsApp& app, const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  ChromeMetrics candidate = measure_chrome_metrics(text, theme, app.workbook.derived.sheet_names);
  // An unchanged measure returns before anything is written, leaving the layout untouched.
  if (candidate == app.chrome.metrics) return;
  // The grid's measures are stored before `layout_window` runs, so the new layout sees them.
  grid::store_view_metrics(app.view, candidate.grid_metrics);
  app.chrome.metrics = std::move(candidate);
  layout_window(app.chrome, app.view, shown_workbook(app), app.rect());
}

std::vector<double> formula_caret_stops(const kesp_ui::TextRenderer& text, const std::string& shown, float size,
                                        double start, double right) {
  // The result always begins with `start`, so an empty text gives a single stop.
  std::vector<double> stops{start};
  if (shown.empty()) return stops;
  // Each stop depends only on the characters before it, so a prefix long enough to reach `right` is laid
  // out: first as many characters as a quarter of the size each would take, twice as many while that
  // falls short.
  const double room = right - start;
  // With size 16 and scale 1 this is 4, so a room of 100 asks for ceil(25) + 2 = 27 characters,
  // clamped between 2 and the text's byte length.
  const double least_char = 0.25 * size * text.text_scale();
  std::size_t chars = shown.size();
  // With the default infinite `right`, or a non-positive per-character guess, the whole text is
  // laid out in one pass.
  if (std::isfinite(room) && least_char > 0) {
    chars = static_cast<std::size_t>(std::clamp(std::ceil(std::max(room, 0.0) / least_char) + 2, 2.0,
                                                static_cast<double>(shown.size())));
  }
  std::vector<double> widths;
  for (;;) {
    // `chars` counts characters; `utf8_offset` turns that count into a byte offset, so the prefix
    // never splits a character.
    const std::size_t end = model::utf8_offset(shown, chars);
    widths = text.prefix_widths(std::string_view(shown).substr(0, end), size);
    // The loop stops once the prefix covers the whole text or its last width reaches `right`;
    // otherwise it doubles the prefix and measures again.
    if (end == shown.size() || (!widths.empty() && start + widths.back() >= right)) break;
    chars *= 2;
  }
  stops.reserve(widths.size() + 1);
  for (const double width : widths) {
    stops.push_back(start + width);
    // Stops end at the first one at or past `right`. That last stop stands for the field's edge,
    // and `draw_formula_text` falls back to it for every later character.
    if (stops.back() >= right) break;
  }
  return stops;
}

std::size_t nearest_caret_stop(const WindowChrome& chrome, double x) {
  return kesp_ui::text_edit::nearest_caret_stop(chrome.caret.stops, x);
}

void lay_out_frame(SheetsApp& app, const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme,
                   support::Instant now) {
  // Metrics come first, because refreshing them may lay the window out again, and every later step
  // reads the layout rectangles and metrics.
  refresh_chrome_metrics(app, text, theme);
  lay_out_name_box_input(app);
  lay_out_formula_caret_stops(app, text);
  measure_active_sheet(app.workbook_scope(), text);
  grid::lay_out_grid_frame(app.view, text);
  lay_out_cards(app.chrome, app.view, shown_workbook(app));
  // The pill is placed after the grid frame is laid out, and reads the grid's bottom and the
  // pointer's last position.
  lay_out_status_pill(app, text, now);
  lay_out_rename_editor(app.chrome);
  lay_out_command_palette(app.chrome, text, theme);
}

void draw_window(const SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                 const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme, const kesp_ui::DrawCtx& ctx) {
  // Built once per frame and shared by the cards and the menus.
  const ShownWorkbook book = shown_workbook(app);
  scene.fill_rect(t, app.chrome.layout.bounds, theme.colors.background);
  draw_toolbar(app, scene, t, text, theme);
  draw_formula_bar(app, scene, t, text, theme);
  draw_bottom_strip(app, scene, t, text, theme);
  // The grid is painted after the chrome bars, and everything after it paints over the grid, in
  // call order.
  grid::paint_grid(app.view, scene, t, text, theme.colors);
  // Cards appear only once the workbook has opened.
  if (book.opened) draw_cards(app.chrome, app.view, book, scene, t, text, theme);
  draw_loading_overlay(app, scene, t, text, theme);
  draw_status_pill(app, scene, t, text, theme, ctx.now);
  // Menus, the settings popover, the tab menu, the rename editor and the palette come last, so
  // they cover the overlay and the pill.
  draw_open_menu(app.chrome, app.view, book, scene, t, text, theme);
  draw_settings_popover(app.chrome, book, scene, t, text, theme);
  draw_tab_menu(app.chrome, app.view, book, scene, t, text, theme);
  draw_rename_editor(app.chrome, scene, t, text, theme);
  draw_command_palette(app.chrome, scene, t, text, theme);
}

void draw_with_presence(const SheetsApp& app, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                        const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme, const kesp_ui::DrawCtx& ctx,
                        const kesp_ui::PresenceCtx& presence) {
  draw_window(app, scene, t, text, theme, ctx);
  const auto& names = app.workbook.derived.sheet_names;
  for (const TabRect& tab : app.chrome.layout.tabs) {
    // Tabs whose sheet index lies past the name list are skipped.
    if (tab.sheet >= names.size()) continue;
    const std::vector<kesp_ui::Peer> peers = presence.peers_on(kesp_ui::PresenceTarget::sheet(names[tab.sheet]));
    if (peers.empty()) continue;
    const kesp_ui::Point a = t.apply({tab.rect.x0, tab.rect.y0});
    const kesp_ui::Point b = t.apply({tab.rect.x1, tab.rect.y1});
    // The corners are transformed by `t` and then normalised, since `t` may flip an axis, so the
    // mist can be drawn with the identity transform.
    const Rect marked{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    // The rectangle is already in window coordinates.
    for (const kesp_ui::Peer& peer : peers) {
      presence.draw_peer_mist(scene, kesp_ui::Affine::identity(), theme, peer, marked);
    }
  }
}

}  // namespace sheets::app
