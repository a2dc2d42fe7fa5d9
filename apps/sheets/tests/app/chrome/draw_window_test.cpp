/*
 * Tests the spreadsheet window's chrome layout and drawing by laying the app out with the toolkit,
 * drawing one frame into a display list and inspecting the recorded commands. Frame searches a
 * scene's text runs, fills and layers by exact text or rectangle. The DrawWindow fixture's frame
 * draws with the theme and text scale that lay_out last applied, and chrome metrics, layout and
 * caret stops are filled in during drawing, so each DrawWindow test calls lay_out, then frame,
 * before it reads them. Scenario tests replay named screenshot scenarios onto the app and check
 * both its state and what was drawn. The WindowLayout tests call the layout functions directly on
 * metrics, without drawing.
 */
#include "app/chrome/draw_window.h"

#include <string>

#include <gtest/gtest.h>
#include <kesp_ui/clipboard.h>
#include <kesp_ui/surface.h>

#include "app/app_fixture.h"
#include "app/chrome/chrome_metrics.h"
#include "app/chrome/window_layout.h"
#include "app/shots.h"
#include "app/workbook/commands.h"
#include "grid/cell_editor.h"
#include "grid/paint_grid.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

using kesp_ui::Color;
using kesp_ui::Rect;
namespace draw = kesp_ui::draw;
using namespace std::chrono_literals;

// The display list of one frame, with lookups by text and shape.
struct Frame {
  // The commands recorded by one draw call; every helper below scans them in recording order.
  kesp_ui::Scene scene;

  // Matches whole runs only, so searching "B2" does not find a run of "B2:D2". Results keep
  // drawing order, which lets tests tell a formula-field run from a cell run.
  std::vector<draw::TextRun> runs(std::string_view shown) const {
    std::vector<draw::TextRun> out;
    for (const auto& c : scene.commands()) {
      if (const auto* run = std::get_if<draw::TextRun>(&c); run && run->text == shown) out.push_back(*run);
    }
    return out;
  }
  // Most tests use the result only as a boolean, to ask whether the text was drawn at all.
  std::optional<draw::TextRun> run(std::string_view shown) const {
    const auto found = runs(shown);
    if (found.empty()) return std::nullopt;
    return found.front();
  }
  // Matches the fill's rectangle exactly, so a fill over a larger or shifted rectangle is not
  // counted; tests therefore compute the exact rectangle they expect.
  std::vector<Color> fills_of(const Rect& r) const {
    std::vector<Color> out;
    for (const auto& c : scene.commands()) {
      if (const auto* f = std::get_if<draw::Fill>(&c); f && f->shape.rect == r) out.push_back(f->color);
    }
    return out;
  }
  // The innermost layer holding the first run of `shown`.
  std::optional<draw::PushLayer> layer_of(std::string_view shown) const {
    // A stack of currently pushed layers; a pop with nothing open is ignored.
    std::vector<draw::PushLayer> open;
    for (const auto& c : scene.commands()) {
      if (const auto* push = std::get_if<draw::PushLayer>(&c)) open.push_back(*push);
      if (std::holds_alternative<draw::PopLayer>(c) && !open.empty()) open.pop_back();
      // A matching run drawn while no layer is open is passed over, and the search continues to
      // later runs.
      if (const auto* r = std::get_if<draw::TextRun>(&c); r && r->text == shown && !open.empty()) return open.back();
    }
    return std::nullopt;
  }
  // Status-pill tests read nullopt as "not drawn", because the pill's text is drawn inside a layer
  // carrying its fade alpha.
  std::optional<float> layer_alpha_of(std::string_view shown) const {
    const auto layer = layer_of(shown);
    return layer ? std::optional<float>(layer->alpha) : std::nullopt;
  }
};

// app and now come from the base fixture; theme and text are what frame draws with, so lay_out
// must set their scale first.
class DrawWindow : public testing::AppFixture {
 protected:
  kesp_ui::Theme theme = kesp_ui::Theme::light();
  kesp_ui::TextRenderer text;

  // The toolkit's layout at `width` x `height` and text scale `scale`, as the launcher does it.
  void lay_out(double width = 1280, double height = 800, double scale = 1.0) {
    // Both the theme and the renderer take the scale, so measured chrome and drawn text agree.
    theme.text_scale = scale;
    text.set_text_scale(scale);
    kesp_ui::widget::layout::LayoutTree tree;
    kesp_ui::LayoutCtx ctx{tree, tree.root(), theme};
    // build_layout adds the app's nodes to the tree and returns the leaf whose computed box
    // becomes the app's bounds.
    const auto leaf = app.build_layout(ctx);
    // An ASSERT inside this helper ends only the helper, not the calling test.
    ASSERT_TRUE(kesp_ui::widget::layout::compute_widget_layout(tree, static_cast<std::uint32_t>(width),
                                                                static_cast<std::uint32_t>(height)));
    // The origin is the surface's corner, so every layout rectangle in these tests is in window
    // coordinates.
    app.apply_layout(tree.layout(leaf), {0, 0});
  }

  // Draws at now + after; time-driven drawing such as the pill's fade depends only on this offset.
  // The scene is new on each call, but app state such as the chrome layout, caret stops and status
  // bubble carries over between calls.
  Frame frame(support::Duration after = 60ms, const kesp_ui::PresenceCtx& presence = kesp_ui::PresenceCtx::empty()) {
    Frame f;
    kesp_ui::DrawCtx ctx{kesp_ui::PermissionContext::permissive(), now + after};
    app.draw_with_presence(f.scene, kesp_ui::Affine::identity(), text, theme, ctx, presence);
    return f;
  }

  // Exact label match; tests dereference the result directly, so the label must be present in the
  // current layout.
  const ToolbarItem* item(std::string_view label) const {
    for (const ToolbarItem& i : app.chrome.layout.toolbar_items) {
      if (i.label == label) return &i;
    }
    return nullptr;
  }
};

// At 1.0 the chrome control height is max(15 + 12, 32) = 32 and at 1.5 it is max(22.5 + 12, 48) =
// 48; the toolbar is that plus 12 (44, 60), the formula bar plus 8 (40, 56) and the bottom strip
// plus 6 (38, 54), while header, column and row sizes scale by exactly 1.5.
TEST_F(DrawWindow, DefaultGeometryAtTextScaleOneAndOneAndAHalf) {
  struct Case {
    double scale;
    Rect toolbar, formula_bar, grid, bottom;
    double row_header, column_header, column, row;
  };
  const Case cases[] = {
      {1.0, {0, 0, 1280, 44}, {0, 44, 1280, 84}, {0, 84, 1280, 762}, {0, 762, 1280, 800}, 56, 28, 108, 26},
      {1.5, {0, 0, 1280, 60}, {0, 60, 1280, 116}, {0, 116, 1280, 746}, {0, 746, 1280, 800}, 84, 42, 162, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    lay_out(1280, 800, c.scale);
    // Chrome metrics and layout are computed while drawing, so a frame must run before they are
    // read.
    frame();
    const WindowLayout& layout = app.chrome.layout;
    EXPECT_EQ(layout.toolbar, c.toolbar);
    EXPECT_EQ(layout.formula_bar, c.formula_bar);
    EXPECT_EQ(layout.grid, c.grid);
    EXPECT_EQ(layout.bottom_strip, c.bottom);
    EXPECT_EQ(app.view.grid_rect, c.grid);
    EXPECT_DOUBLE_EQ(grid::row_header_width(app.view), c.row_header);
    EXPECT_DOUBLE_EQ(grid::column_header_height(app.view), c.column_header);
    EXPECT_DOUBLE_EQ(grid::column_width(app.view, 7), c.column) << "an unfitted column";
    EXPECT_DOUBLE_EQ(grid::row_height(app.view, 30), c.row);
    const ChromeMetrics& m = app.chrome.metrics;
    EXPECT_DOUBLE_EQ(m.body_line, 15 * c.scale);
    // The name box is the sample width plus 16 but never below 92.
    EXPECT_DOUBLE_EQ(layout.name_box.width(), std::max(m.name_sample_width + 16, 92.0));
    EXPECT_EQ(layout.toolbar_items.size(), 4u);
    EXPECT_EQ(cell_area_origin(app.chrome, app.view),
              (std::pair<double, double>{c.grid.y0 + c.column_header, 1280 - 16}));
    // The toolbar's items stand centred in it, each as high as every chrome control.
    const double control = std::max(m.body_line + 12, 32 * c.scale);
    // Both cases centre the same way: (44 - 32) / 2 = 6 and (60 - 48) / 2 = 6.
    EXPECT_DOUBLE_EQ(layout.toolbar_items[0].rect.y0, (c.toolbar.y1 - control) / 2);
    EXPECT_DOUBLE_EQ(layout.tabs[0].rect.height(), control);
  }
}

// A long range in the name box ends at the box's padding instead of running under "fx"; the row header
// widens for a row number with more digits than "9999", keeping the cell inset on both sides of it.
TEST_F(DrawWindow, LongReferencesAndRowNumbersStayInsideTheirBoxes) {
  lay_out();
  // Zero-based column 0, row 99,999 to column 5, row 101,999 is A100000:F102000.
  grid::select_range(app.view, 0, 99'999, 5, 101'999);
  Frame f = frame();
  const Rect& box = app.chrome.layout.name_box;
  ASSERT_TRUE(f.run("A100000:F102000"));
  const auto clip = f.layer_of("A100000:F102000");
  ASSERT_TRUE(clip);
  // The clip insets the box by 8 on the left, 4 on the right and 2 above and below.
  EXPECT_EQ(clip->clip.rect, (Rect{box.x0 + 8, box.y0 + 2, box.x1 - 4, box.y1 - 2}));
  EXPECT_LT(clip->clip.rect.x1, app.chrome.layout.fx_box.x0 + 1);
  // Measured at size 12, weight 2, the text is wider than the clip, so the clip really cuts it.
  EXPECT_GT(text.measure_weighted("A100000:F102000", 12, 2).width, clip->clip.rect.width()) << "it does not fit";

  // After this call the header label "1048576" is drawn, seven digits against the four of "9999".
  grid::set_grid_extent(app.view, 0, 1'048'575);
  f = frame();
  const auto last = f.run("1048576");
  ASSERT_TRUE(last);
  const double header = grid::row_header_width(app.view);
  EXPECT_GT(header, 56);
  // The label sits 8 from the header's left and ends 8 before its right, within half a unit.
  EXPECT_NEAR(last->origin.x, 8, 0.5);
  EXPECT_NEAR(last->origin.x + last->width, header - 8, 0.5);
}

TEST_F(DrawWindow, TheToolbarCollapsesWhenItDoesNotFit) {
  struct Case {
    double width, scale;
    std::vector<std::string> labels;
  };
  // At scale 1.5 the full toolbar fits at width 730 but not at 710; at 1.0, width 300 already
  // collapses it.
  const Case cases[] = {
      {1280, 1.0, {"File", "Format", "\u03a3 Sum", "Doc settings"}},
      {300, 1.0, {"File", "Format", "More"}},
      {710, 1.5, {"File", "Format", "More"}},
      {730, 1.5, {"File", "Format", "\u03a3 Sum", "Doc settings"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    lay_out(c.width, 600, c.scale);
    const Frame f = frame();
    std::vector<std::string> labels;
    for (const ToolbarItem& i : app.chrome.layout.toolbar_items) labels.push_back(i.label);
    EXPECT_EQ(labels, c.labels);
    if (c.labels.size() == 3) {
      // The collapsed item is third, after File and Format. Its expected width is 1.0 × 43.2 + 24
      // = 67.2 at scale 1.0 and 64.8 + 24 = 88.8 at 1.5.
      const ToolbarItem& more = app.chrome.layout.toolbar_items[2];
      EXPECT_EQ(more.menu_id, kMoreMenu);
      // "More ▾" is not measured: six characters at 0.6 x the body size, plus the padding.
      EXPECT_DOUBLE_EQ(more.rect.width(), c.scale * 6 * 12 * 0.6 + 24);
      EXPECT_TRUE(f.run("More \u25be"));
    }
  }
}

TEST_F(DrawWindow, MetricsAreMeasuredEveryFrameAndLayOutOnlyWhenTheyChange) {
  lay_out();
  frame();
  // A copy, so the comparison below is not affected by the marker clearing the stored layout.
  const WindowLayout laid = app.chrome.layout;
  app.chrome.layout.toolbar_items.clear();  // a marker: an unchanged frame keeps the stored layout
  frame();
  EXPECT_TRUE(app.chrome.layout.toolbar_items.empty());
  // A new sheet name has a new measured width, so the metrics differ and the whole layout is
  // recomputed, restoring the cleared toolbar items.
  app.workbook.derived.sheet_names[0] = "Budget for 2027";
  const Frame f = frame();
  EXPECT_EQ(app.chrome.layout.toolbar_items, laid.toolbar_items);
  EXPECT_GT(app.chrome.layout.tabs[0].rect.width(), laid.tabs[0].rect.width()) << "a renamed sheet relays out";
  EXPECT_TRUE(app.chrome.metrics.label_widths.contains("Budget for 2027"));
  EXPECT_TRUE(f.run("Budget for 2027"));
}

TEST_F(DrawWindow, ToolbarChipsAndTheOpenMenu) {
  lay_out();
  // With the File menu open its chip is filled with the accent and its text uses on_accent(3.0);
  // closed menus keep plain text.
  app.chrome.overlays.open_menu = kFileMenu;
  const Frame f = frame();
  const auto& colours = theme.colors;
  EXPECT_EQ(f.fills_of(item("File")->rect), std::vector<Color>{colours.accent});
  ASSERT_TRUE(f.run("File \u25be"));
  EXPECT_EQ(f.run("File \u25be")->color, colours.on_accent(3.0));
  EXPECT_EQ(f.run("Format \u25be")->color, colours.text);
  // The sum chip always draws an accent-tinted fill over the surface, while the settings chip
  // draws the plain surface.
  EXPECT_EQ(f.fills_of(item("\u03a3 Sum")->rect), std::vector<Color>{colours.accent_chip_on(colours.surface, 3.0)});
  EXPECT_EQ(f.fills_of(item("Doc settings")->rect), std::vector<Color>{colours.surface});
  const Rect& bar = app.chrome.layout.toolbar;
  // A one-unit edge line runs along the toolbar's bottom across the full width.
  EXPECT_EQ(f.fills_of({0, bar.y1 - 1, 1280, bar.y1}), std::vector<Color>{kesp_ui::surface::edge_on(colours.surface)});
}

TEST_F(DrawWindow, TabMarkersNamesAndTheNewSheetButton) {
  lay_out();
  app.workbook.derived.sheet_colors = {std::nullopt, std::nullopt};
  Frame f = frame();
  // The marker is a strip 3 high along the tab's bottom, inset 4 on each side.
  const auto marker = [&](std::size_t i) {
    const Rect& r = app.chrome.layout.tabs[i].rect;
    return Rect{r.x0 + 4, r.y1 - 3, r.x1 - 4, r.y1};
  };
  EXPECT_EQ(f.fills_of(marker(0)), std::vector<Color>{theme.colors.accent}) << "the active tab";
  EXPECT_TRUE(f.fills_of(marker(1)).empty()) << "an inactive uncoloured tab";
  EXPECT_EQ(f.run("Budget")->color, theme.colors.text);
  EXPECT_EQ(f.run("Budget")->style.weight, 2);
  EXPECT_EQ(f.run("Sales")->color, theme.colors.text_secondary);
  EXPECT_EQ(f.run("Sales")->style.weight, 0);
  // Sheet colours are given as indices; with a colour set, even the active tab's marker takes it
  // instead of the accent.
  app.workbook.derived.sheet_colors = {std::uint32_t{7}, std::uint32_t{2}};
  f = frame();
  EXPECT_EQ(f.fills_of(marker(0)), std::vector<Color>{Color::rgb(0xe0, 0x8a, 0x2a)}) << "colour 7 is colour 1";
  EXPECT_EQ(f.fills_of(marker(1)), std::vector<Color>{Color::rgb(0x3f, 0xbb, 0x53)});
  const Rect& plus = app.chrome.layout.new_sheet_button;
  EXPECT_DOUBLE_EQ(plus.x0, app.chrome.layout.tabs[1].rect.x1 + 4);
  // The plus glyph is centred horizontally in the button using plus_width from the metrics.
  EXPECT_DOUBLE_EQ(f.run("+")->origin.x, (plus.x0 + plus.x1) / 2 - app.chrome.metrics.plus_width / 2);
  // A name too long for the widest tab ends in the ellipsis.
  app.workbook.derived.sheet_names[1] = std::string(60, 'W');
  f = frame();
  bool elided = false;
  for (const auto& c : f.scene.commands()) {
    // The exact cut depends on measurement, so only the "WWW" start and the ellipsis end are
    // checked.
    if (const auto* r = std::get_if<draw::TextRun>(&c)) elided |= r->text.starts_with("WWW") && r->text.ends_with("\u2026");
  }
  EXPECT_TRUE(elided);
}

TEST_F(DrawWindow, StatusPillFadesOrIsShownWithoutMotion) {
  lay_out();
  app.status.text = "Changes saved";
  struct Case {
    const char* what;
    bool reduced;
    support::Duration after;
    std::optional<float> alpha;
  };
  // With motion, the pill is absent at the poke, half faded in at 60ms, full at 1s, half faded out
  // at 2020ms and gone at 3s. With reduced motion, it is at full alpha from 0ms through 1899ms and
  // simply absent at 2020ms, with no fade phase.
  const Case cases[] = {
      {"at the poke", false, 0ms, std::nullopt},
      {"fading in", false, 60ms, 0.5f},
      {"shown", false, 1s, 1.0f},
      {"fading out", false, 1900ms + 120ms, 0.5f},
      {"gone", false, 3s, std::nullopt},
      {"no motion, shown at once", true, 0ms, 1.0f},
      {"no motion, still shown", true, 1899ms, 1.0f},
      {"no motion, never fades", true, 1900ms + 120ms, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.set_reduced_motion(c.reduced);
    // A fresh bubble each case, so no earlier poke or pointer state carries over.
    app.status.bubble = kesp_ui::StatusBubble(kStatusBubbleDuration);
    // Poked at now while frame draws at now + after, so after is the time since the poke.
    app.status.bubble.poke(now);
    const Frame f = frame(c.after);
    const std::optional<float> alpha = f.layer_alpha_of("Changes saved");
    ASSERT_EQ(alpha.has_value(), c.alpha.has_value());
    if (alpha) {
      EXPECT_NEAR(*alpha, *c.alpha, 1e-6);
    }
  }
  // The pill's place: right edge at the bounds less space_m, bottom 16 + space_s above the grid's bottom.
  app.set_reduced_motion(false);
  app.status.bubble = kesp_ui::StatusBubble(kStatusBubbleDuration);
  poke_status(app.status, app.workbook.persistence->services.now());
  const Frame f = frame(1s);
  const auto run = f.run("Changes saved");
  ASSERT_TRUE(run);
  const kesp_ui::Size pill = kesp_ui::status_bubble::pill_size(text, "Changes saved", 12);
  // With space_m taking 1280 to a right edge of 1268, and the run centred in the pill, the run's
  // centre lies half a pill width left of 1268.
  EXPECT_DOUBLE_EQ(run->origin.x, 1268 - pill.width / 2 - run->width / 2);
  EXPECT_EQ(f.layer_alpha_of("Changes saved"), 1.0f);
  // Pinned, the pill stays past its time.
  EXPECT_EQ(frame(10s).layer_alpha_of("Changes saved"), 1.0f);
}

TEST_F(DrawWindow, SummaryPillShowsWhatTheTickComputed) {
  lay_out();
  // 1200 + 420 = 1620, average 810, count 2.
  grid::select_range(app.view, 1, 1, 1, 2);  // B2:B3 of the budget: 1200 and 420 in USD
  const std::string line = "Sum $1,620.00    Avg $810.00    Count 2";
  // Before tick the pill text is absent, because the summary comes from the tick, not the draw.
  EXPECT_FALSE(frame().run(line)) << "the drawing computes no summary";
  tick();
  // Drawn at 1s, when the pill is fully shown.
  EXPECT_TRUE(frame(1s).run(line));
}

TEST_F(DrawWindow, PointerNearThePillKeepsItShown) {
  lay_out();
  app.status.text = "Copied";
  app.status.bubble.poke(now);
  // A pointer at (1200, 700) is near the pill in the lower right; the 60ms frame lets the window
  // see it there.
  app.view.last_pointer = {1200, 700};
  frame(60ms);
  EXPECT_EQ(frame(10s).layer_alpha_of("Copied"), 1.0f);
  // Moving away at 10s starts a new full display duration, so the pill is still shown at 10.1s and
  // gone by 20s.
  app.view.last_pointer = {10, 10};
  frame(10s);
  EXPECT_EQ(frame(10s + 100ms).layer_alpha_of("Copied"), 1.0f) << "leaving restarts the full duration";
  EXPECT_EQ(frame(20s).layer_alpha_of("Copied"), std::nullopt);
}

TEST_F(DrawWindow, LoadingOverlayCoversOnlyTheGrid) {
  lay_out();
  EXPECT_FALSE(loading_overlay_shown(app));
  app.flags.loading = true;
  const Frame f = frame();
  const Rect& grid = app.chrome.layout.grid;
  // The last fill over the grid rectangle is the overlay, drawn after the grid's own fills, in the
  // background colour at 0.88 alpha.
  EXPECT_EQ(f.fills_of(grid).back(), theme.colors.background.multiply_alpha(0.88));
  const auto run = f.run("Opening workbook\u2026");
  ASSERT_TRUE(run);
  // 640 is the middle of the 1280-wide grid.
  EXPECT_DOUBLE_EQ(run->origin.x + run->width / 2, 640);
  EXPECT_DOUBLE_EQ(run->origin.y + 17.5 / 2, (grid.y0 + grid.y1) / 2);
}

TEST_F(DrawWindow, FormulaFieldCaretStopsAndReferenceColours) {
  lay_out();
  const Frame f = frame();  // E2 holds =SUM(B2:D2)
  const Rect& field = app.chrome.layout.formula_field;
  const std::string shown = "=SUM(B2:D2)";
  // A reference into the app's chrome, so after each later frame it holds that frame's stops, not
  // a snapshot.
  const std::vector<double>& stops = app.chrome.caret.stops;
  // One stop per character of this ASCII text plus one for the start.
  ASSERT_EQ(stops.size(), shown.size() + 1);
  EXPECT_DOUBLE_EQ(stops[0], field.x0 + 8);
  for (std::size_t i = 1; i <= shown.size(); ++i) {
    // Each stop is the measured width of the whole prefix at size 14, not a running sum of
    // single-character widths.
    EXPECT_EQ(stops[i], stops[0] + text.measure(shown.substr(0, i), 14).width) << i;
  }
  ASSERT_TRUE(f.run("B2:D2"));
  EXPECT_EQ(f.run("B2:D2")->color, grid::reference_colour(0)) << "coloured with the editor closed";
  // One unit past stop 3 is nearer to stop 3; far-left and far-right presses clamp to the first
  // and last stops.
  EXPECT_EQ(nearest_caret_stop(app.chrome, stops[3] + 1), 3u);
  EXPECT_EQ(nearest_caret_stop(app.chrome, -100), 0u);
  EXPECT_EQ(nearest_caret_stop(app.chrome, 1e9), shown.size());
  const double tie[] = {0, 10, 20};
  // 5 is equally far from 0 and 10, and the earlier stop wins; an empty list gives 0.
  EXPECT_EQ(kesp_ui::text_edit::nearest_caret_stop(tie, 5), 0u) << "the first of equally close stops";
  EXPECT_EQ(kesp_ui::text_edit::nearest_caret_stop(std::span<const double>(), 5), 0u);

  // A formula longer than the field: stops only up to the first past its right edge, each still the
  // measure of its prefix.
  std::string long_formula = "=A1";
  while (long_formula.size() < 3000) long_formula += "+AV" + std::to_string(long_formula.size());
  grid::open_editor(app.view, long_formula);
  frame();
  ASSERT_GE(app.chrome.caret.stops.size(), 3u);
  // Fewer than 400 stops for a 3000-character formula shows stops end at the first one past the
  // field's right edge.
  ASSERT_LT(app.chrome.caret.stops.size(), 400u);
  EXPECT_GE(stops.back(), field.x1);
  EXPECT_LT(stops[stops.size() - 2], field.x1);
  // Checks the first, a middle and the last stop against their measured prefixes.
  for (const std::size_t i : {std::size_t{1}, stops.size() / 2, stops.size() - 1}) {
    EXPECT_EQ(stops[i], stops[0] + text.measure(long_formula.substr(0, i), 14).width) << i;
  }
  grid::cancel_editor(app.view);

  // An empty cell draws no text; the only stop is the field's start.
  grid::set_grid_extent(app.view, 7, 30);
  const Frame empty = frame();
  EXPECT_EQ(app.chrome.caret.stops, std::vector<double>{field.x0 + 8});
  EXPECT_TRUE(empty.run("H31"));
}

// The editing scenarios as the window draws them: the editor's box, its text with references coloured,
// the references framed in the grid, the selection and the carets in both the cell and the formula field.
TEST_F(DrawWindow, EditingPointModeAndFormulaBarSelection) {
  lay_out();
  const auto& colours = theme.colors;
  // Collects the colour and width of each stroke whose rectangle equals r exactly, in drawing
  // order.
  const auto strokes_of = [](const Frame& f, const Rect& r) {
    std::vector<std::pair<Color, double>> out;
    for (const auto& c : f.scene.commands()) {
      if (const auto* s = std::get_if<draw::StrokeShape>(&c); s && s->shape.rect == r) {
        out.emplace_back(s->color, s->stroke.width);
      }
    }
    return out;
  };
  // Accent lines of width 1.5 are taken as carets; other lines are ignored.
  const auto caret_lines = [&](const Frame& f) {
    std::vector<draw::Line> out;
    for (const auto& c : f.scene.commands()) {
      if (const auto* l = std::get_if<draw::Line>(&c); l && l->color == colours.accent && l->stroke.width == 1.5) {
        out.push_back(*l);
      }
    }
    return out;
  };

  // shot_scenario returns a callable that sets up the app and test state for that scenario.
  shot_scenario("editing")(app, state);  // E2's =SUM(B2:D2), caret at the end
  Frame f = frame();
  // Zero-based column 4, row 1 is E2.
  const Rect e2 = grid::cell_rect(app.view, 4, 1);
  EXPECT_EQ(strokes_of(f, e2), (std::vector<std::pair<Color, double>>{{colours.accent, 2.0}, {colours.accent, 2.0}}))
      << "the active cell's outline, then the editor's box: F2 holds a value, so the box stays on E2";
  EXPECT_EQ(f.runs("B2:D2").size(), 2u) << "in the cell and in the formula field";
  for (const auto& run : f.runs("B2:D2")) EXPECT_EQ(run.color, grid::reference_colour(0));
  // The reference is drawn as its own coloured run, so "=SUM(" is a separate run in both the cell
  // and the field.
  EXPECT_EQ(f.runs("=SUM(").size(), 2u);
  EXPECT_TRUE(f.runs("=SUM(B2:D2)").empty()) << "the edited cell's own value is not drawn under the editor";
  auto carets = caret_lines(f);
  ASSERT_EQ(carets.size(), 2u);
  const std::vector<double>& stops = app.chrome.caret.stops;
  // The formula field is drawn before the grid.
  EXPECT_DOUBLE_EQ(carets[0].from.x, stops.back());
  // The cell's caret sits 6 from the cell's left plus the measured width of the full text at size
  // 14.
  EXPECT_DOUBLE_EQ(carets[1].from.x, e2.x0 + 6 + text.measure("=SUM(B2:D2)", 14).width);
  const Rect& field = app.chrome.layout.formula_field;
  // The focus ring is inset by 1 from the field.
  EXPECT_EQ(strokes_of(f, {field.x0 + 1, field.y0 + 1, field.x1 - 1, field.y1 - 1}).size(), 1u) << "focus ring";

  shot_scenario("pointmode")(app, state);  // C10 holds =B2+C2 with C2 pointed
  f = frame();
  EXPECT_EQ(app.view.editor->text, "=B2+C2");
  for (const auto& run : f.runs("B2")) EXPECT_EQ(run.color, grid::reference_colour(0));
  for (const auto& run : f.runs("C2")) EXPECT_EQ(run.color, grid::reference_colour(1));
  EXPECT_EQ(f.runs("C2").size(), 2u);
  // Each pointed reference is also framed in the grid in its own reference colour, with a stroke
  // 1.5 wide.
  EXPECT_EQ(strokes_of(f, grid::cell_rect(app.view, 1, 1)),
            (std::vector<std::pair<Color, double>>{{grid::reference_colour(0), 1.5}}));
  EXPECT_EQ(strokes_of(f, grid::cell_rect(app.view, 2, 1)),
            (std::vector<std::pair<Color, double>>{{grid::reference_colour(1), 1.5}}));

  shot_scenario("fbarselect")(app, state);  // E2 with characters 5 to 10 selected: "B2:D2"
  f = frame();
  const Color selection = colours.accent.multiply_alpha(0.3);
  // The selection band is 17.5 high, centred vertically in the field.
  const double y = field.y0 + (field.height() - 17.5) / 2;
  // "=SUM(" is five characters, so stops 5 and 10 bound "B2:D2".
  EXPECT_EQ(f.fills_of({stops[5], y, stops[10], y + 17.5}), std::vector<Color>{selection});
  const Rect box = grid::cell_rect(app.view, 4, 1);
  const double before = text.measure("=SUM(", 14).width;
  const double selected = text.measure("B2:D2", 14).width;
  // In the cell the band starts at the 6 inset plus the width of "=SUM(" and is inset 3 above and
  // below.
  EXPECT_EQ(f.fills_of({box.x0 + 6 + before, box.y0 + 3, box.x0 + 6 + before + selected, box.y1 - 3}),
            std::vector<Color>{selection});
  carets = caret_lines(f);
  ASSERT_EQ(carets.size(), 2u);
  // The formula-field caret sits at the selection's end, stop 10.
  EXPECT_DOUBLE_EQ(carets[0].from.x, stops[10]);
}

// The clipboard and fill scenarios, as the window draws them.
TEST_F(DrawWindow, PasteFormulaAndFillSeriesScenarios) {
  kesp_ui::text_selection::use_process_clipboard(true);  // as in a screenshot run
  lay_out();
  shot_scenario("pasteformula")(app, state);
  Frame f = frame();
  EXPECT_EQ(grid::selection_label(app.view), "F2");
  // Pasted one column to the right, B2:D2 shifts to C2:E2.
  EXPECT_EQ(app.view.data.input({5, 1}), "=SUM(C2:E2)");
  EXPECT_EQ(f.runs("C2:E2").size(), 1u) << "the shifted reference in the formula field";
  EXPECT_EQ(f.runs("$6,000.00").size(), 1u) << "1,200 + 1,200 + 3,600 in F2, in E2's currency format";
  EXPECT_EQ(app.status.text, "Pasted into F2");

  shot_scenario("fillseries")(app, state);
  f = frame();
  EXPECT_EQ(grid::selection_label(app.view), "B16:B21");
  // Zero-based columns 1 to 3 are B to D and rows 15 to 20 are rows 16 to 21.
  const std::vector<std::string> columns[] = {{"1", "2", "3", "4", "5", "6"},
                                              {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
                                              {"Task 1", "Task 2", "Task 3", "Task 4", "Task 5", "Task 6"}};
  for (std::uint32_t col = 1; col <= 3; ++col) {
    for (std::uint32_t row = 15; row <= 20; ++row) {
      const std::string& expected = columns[col - 1][row - 15];
      EXPECT_EQ(app.view.data.input({col, row}), expected) << col << "," << row;
      // Column B is checked only in the data: short numerals such as "1" are also drawn as
      // row-header labels, so counting runs would not isolate the cells.
      if (col > 1) {
        EXPECT_EQ(f.runs(expected).size(), 1u) << expected;
      }
    }
  }
  EXPECT_EQ(f.runs("Fill demo").size(), 1u);
}

TEST_F(DrawWindow, CaretStopsOfKernedAndNonAsciiTextEqualMeasuredPrefixes) {
  lay_out();
  for (const std::string shown : {"AVAWAY To", "=\"Ta\u00e9\u20ac\u03a9\"&A1", "\u65e5\u672c AV"}) {
    SCOPED_TRACE(shown);
    grid::open_editor(app.view, shown);
    frame();
    const std::vector<double>& stops = app.chrome.caret.stops;
    std::size_t chars = 0;
    for (std::size_t i = 1; i <= shown.size(); ++i) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character, so a stop is expected only after
      // each whole character; a two-byte "é" yields one stop, never one after its first byte.
      if (i < shown.size() && (static_cast<unsigned char>(shown[i]) & 0xC0) == 0x80) continue;
      ++chars;
      ASSERT_LT(chars, stops.size());
      EXPECT_EQ(stops[chars], stops[0] + text.measure(shown.substr(0, i), 14).width) << chars;
    }
    EXPECT_EQ(stops.size(), chars + 1);
    // A press between two stops places the caret at the nearer one.
    EXPECT_EQ(nearest_caret_stop(app.chrome, stops[2] + (stops[3] - stops[2]) * 0.4), 2u);
    EXPECT_EQ(nearest_caret_stop(app.chrome, stops[2] + (stops[3] - stops[2]) * 0.6), 3u);
  }
}

TEST_F(DrawWindow, PresenceMarksTheTabsOfPeers) {
  lay_out();
  kesp_ui::PresenceCtx presence;
  // The peer is on "Sales", the second tab, so that tab is expected to be filled with the peer's
  // colour at 0.18 alpha.
  presence.add_peer({"Ana", Color::rgb(10, 200, 30), kesp_ui::PresenceTarget::sheet("Sales")});
  const Frame f = frame(60ms, presence);
  const Rect& sales = app.chrome.layout.tabs[1].rect;
  bool marked = false;
  for (const auto& c : f.scene.commands()) {
    if (const auto* fill = std::get_if<draw::Fill>(&c)) {
      marked |= fill->shape.rect == sales && fill->color == Color::rgb(10, 200, 30).multiply_alpha(0.18);
    }
  }
  EXPECT_TRUE(marked);
}

TEST(WindowLayout, TabsNameBoxAndEstimates) {
  ChromeMetrics m = chrome_metrics();
  // Unmeasured labels are estimated at 0.6 × 12 per character: 13 characters give 93.6.
  EXPECT_DOUBLE_EQ(label_width(m, "Show formulas"), 13 * 12 * 0.6);
  EXPECT_DOUBLE_EQ(label_box_width(m, menu_label("More", true)), 43.2 + 24);
  m.label_widths["Budget"] = 50;
  // "Budget" is measured at 50, giving a 74-wide tab (50 + 24). "B" estimates 7.2 + 24 but the tab
  // is held at 64, and 80 "x" would be 600 but are capped at 180.
  const WindowLayout layout = compute_window_layout(m, {0, 0, 1280, 800}, {"Budget", "B", std::string(80, 'x')});
  ASSERT_EQ(layout.tabs.size(), 3u);
  EXPECT_EQ(layout.tabs[0].rect, (Rect{8, 766, 8 + 74, 798}));
  EXPECT_DOUBLE_EQ(layout.tabs[1].rect.width(), 64);
  EXPECT_DOUBLE_EQ(layout.tabs[2].rect.width(), 180);
  // The new-sheet button starts 4 past the last tab and is 32 wide.
  EXPECT_EQ(layout.new_sheet_button, (Rect{layout.tabs[2].rect.x1 + 4, 766, layout.tabs[2].rect.x1 + 36, 798}));
  EXPECT_EQ(layout.name_box, (Rect{8, 48, 100, 80})) << "the sample is 70 wide: the name box keeps 92";
  // The fx box is 29 wide, and the formula field runs from it to 8 short of the right edge.
  EXPECT_EQ(layout.fx_box, (Rect{100, 48, 129, 80}));
  EXPECT_EQ(layout.formula_field, (Rect{129, 48, 1272, 80}));

  const WindowLayout none = compute_window_layout(m, {0, 0, 1280, 800}, {});
  EXPECT_TRUE(none.tabs.empty());
  // With no sheets the button starts at the left margin of 8.
  EXPECT_EQ(none.new_sheet_button.x0, 8);

  ChromeMetrics big = chrome_metrics();
  big.body_line = 20;
  // The scale is body_line over 15, and never below 1.0: 12 gives 1.0, not 0.8.
  EXPECT_DOUBLE_EQ(chrome_scale(big), 20.0 / 15.0);
  big.body_line = 12;
  EXPECT_DOUBLE_EQ(chrome_scale(big), 1.0);
}

TEST(WindowLayout, RenameRectangle) {
  const ChromeMetrics m = chrome_metrics();
  WindowLayout layout = compute_window_layout(m, {0, 0, 400, 800}, {"B", std::string(80, 'x')});
  // Tab 0 is only 64 wide, yet its rename box is 150 wide, while the 180-wide tab 1 keeps its own
  // rectangle.
  EXPECT_EQ(rename_rect(layout, m, 0), (Rect{8, 766, 158, 798})) << "150 wide from the tab's left";
  EXPECT_EQ(rename_rect(layout, m, 1), layout.tabs[1].rect) << "never narrower than its tab";
  EXPECT_EQ(rename_rect(layout, m, 9).x0, layout.new_sheet_button.x0) << "no such tab: the new-sheet button";
  // 400 less 8 gives 392.
  EXPECT_DOUBLE_EQ(rename_rect(layout, m, 9).x1, 392) << "not past the bounds less space_s";
}

TEST(WindowLayout, FlowLayoutWrapsChips) {
  ChromeMetrics m = chrome_metrics();
  m.label_widths = {{"wide", 100}, {"x", 10}, {"huge", 500}};
  // In the trace below, 200 acts as the right limit, 20 as a row's start, 30 as chip height and 4
  // as the gap; each chip is its label width plus 24.
  const FlowContext context{m, 200, 20, 30, 4};
  std::vector<SettingChip> chips;
  double x = 20;
  double y = 50;
  // The 124-wide chip spans 20 to 144; the call returns the next x, 144 + 4 = 148, and the row's
  // bottom, 50 + 30 = 80.
  EXPECT_EQ(flow_layout_items(context, chips, x, y, "wide", 0, 1), (std::pair<double, double>{148, 80}));
  flow_layout_items(context, chips, x, y, "x", 0, 2);   // 148 + 34 = 182: fits
  flow_layout_items(context, chips, x, y, "x", 0, 3);   // 186 + 34 passes 200: wraps
  flow_layout_items(context, chips, x, y, "huge", 1, 4);  // wider than the row: a row of its own
  const std::vector<SettingChip> expected{{{20, 50, 144, 80}, 0, 1},
                                          {{148, 50, 182, 80}, 0, 2},
                                          {{20, 84, 54, 114}, 0, 3},
                                          {{20, 118, 544, 148}, 1, 4}};
  EXPECT_EQ(chips, expected);
}

TEST(WindowLayout, ToolbarAccessibilityEntries) {
  struct Case {
    std::uint8_t menu, action;
    const char* id;
    const char* label;
  };
  // A menu takes precedence over an action, as the last case shows, and an item with neither gets
  // no entry.
  const Case cases[] = {
      {kFileMenu, kNoAction, "sheets.toolbar.file", "File menu"},
      {kFormatMenu, kNoAction, "sheets.toolbar.format", "Format menu"},
      {kMoreMenu, kNoAction, "sheets.toolbar.more", "More sheet actions"},
      {kNoMenu, kDocumentSettingsAction, "sheets.toolbar.settings", "Document settings"},
      {kNoMenu, kAutoSumAction, "sheets.toolbar.autosum", "AutoSum"},
      {kNoMenu, kNoAction, nullptr, nullptr},
      {kMoreMenu, kAutoSumAction, "sheets.toolbar.more", "More sheet actions"},
  };
  for (const Case& c : cases) {
    // The label "x" does not affect the entry; id and label come from the menu or action alone.
    const ToolbarItem item{"x", {1, 2, 3, 4}, c.action, c.menu};
    const auto node = toolbar_entries(item);
    ASSERT_EQ(node.has_value(), c.id != nullptr);
    if (!node) continue;
    EXPECT_EQ(node->id, c.id);
    EXPECT_EQ(node->label, c.label);
    EXPECT_EQ(node->role, kesp_ui::a11y::Role::Button);
    EXPECT_EQ(node->bounds, (Rect{1, 2, 3, 4}));
    EXPECT_FALSE(node->description.empty());
  }
}

}  // namespace
}  // namespace sheets::app
