/*
 * Tests the sheets app's window chrome: toolbar menus and their geometry, the document settings
 * popover, the tab menu, the formula bar and tab strip, hover redraws, pointer routing at scale 2,
 * and the visible_window helper. The Menus fixture lays the window out at 1280 x 800, records
 * every file picker request instead of showing it, and gives helpers to press, draw a frame and
 * read the text drawn on an overlay. Most tests set overlay state, call layout_overlays so the
 * panels and rows get rectangles, then press a point and check the overlay, document and status.
 * Many expected coordinates come from the geometry in the class comment.
 */
#include <gtest/gtest.h>
#include <kesp_ui/chrome_shell.h>

#include "app/app_fixture.h"
#include "app/chrome/chrome_press.h"
#include "app/chrome/draw_window.h"
#include "app/chrome/overlays.h"
#include "app/interchange_jobs/file_requests.h"
#include "app/menu_commands.h"
#include "app/pointer.h"
#include "app/shots.h"
#include "app/workbook/commands.h"
#include "doc/settings.h"
#include "doc/sheet_list.h"
#include "grid/cell_editor.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

using kesp_ui::Modifiers;
using kesp_ui::Point;
using kesp_ui::Rect;
using kesp_ui::portal::PickAnswer;
using kesp_ui::portal::PickRequest;
namespace draw = kesp_ui::draw;

// The window laid out as the toolkit lays it out, with the default metrics (no frame drawn, so every
// label width is the estimate: characters x 12 x 0.6). At 1280 x 800: File 8-75.2, Format 83.2-164.8,
// Σ Sum 172.8-232.8, Doc settings 240.8-351.2, all 6-38; tabs Budget 8-75.2 and Sales 79.2-143.2,
// the new-sheet button 147.2-179.2, all 766-798.
class Menus : public testing::AppFixture {
 protected:
  // The same light theme is used for layout, drawing and the expected hover fill colours, so the
  // colour checks depend on it.
  kesp_ui::Theme theme = kesp_ui::Theme::light();
  // Passed to every draw_window call; drawing a frame is what replaces the estimated label widths
  // with measured ones.
  kesp_ui::TextRenderer text;
  // Every PickRequest the app sent, in order; tests clear it when they need to count requests per
  // case.
  std::vector<PickRequest> dialogs;

  void SetUp() override {
    AppFixture::SetUp();
    // The picker job is replaced: each request is recorded, and the returned receiver's answer
    // half is never used, so no answer is sent back from here.
    app.jobs.pick = [this](PickRequest request) {
      dialogs.push_back(std::move(request));
      auto [answer, receiver] = support::oneshot<PickAnswer>();
      return std::move(receiver);
    };
    // Every test starts from the default 1280 x 800 geometry.
    lay_out();
  }

  // Builds a fresh layout tree each call, so a later call fully replaces the earlier geometry; the
  // size is cast to whole pixels before layout.
  void lay_out(double width = 1280, double height = 800) {
    kesp_ui::widget::layout::LayoutTree tree;
    kesp_ui::LayoutCtx ctx{tree, tree.root(), theme};
    const auto leaf = app.build_layout(ctx);
    // Inside this void helper a failed ASSERT ends only the helper, not the calling test.
    ASSERT_TRUE(kesp_ui::widget::layout::compute_widget_layout(tree, static_cast<std::uint32_t>(width),
                                                               static_cast<std::uint32_t>(height)));
    app.apply_layout(tree.layout(leaf), {0, 0});
  }

  // A primary press offered to the chrome in the event operation's order; true when it ended there.
  bool press(double x, double y, Modifiers modifiers = {}) {
    // Only the chrome sees the press; when it returns false nothing here forwards the press to the
    // grid.
    return chrome_primary_press(app, doc(), {{x, y}, modifiers});
  }

  kesp_ui::Scene draw_frame() {
    kesp_ui::Scene scene;
    // Permissive permissions and the fixture's clock, so drawing runs with the same time the tests
    // tick with.
    kesp_ui::DrawCtx ctx{kesp_ui::PermissionContext::permissive(), now};
    app.draw_window(scene, kesp_ui::Affine::identity(), text, theme, ctx);
    return scene;
  }

  // The texts drawn after the first fill of `panel`: what is drawn on that overlay and above it.
  static std::vector<std::string> runs_after(const kesp_ui::Scene& scene, const Rect& panel) {
    // Walks the commands in draw order; runs drawn before the first fill of exactly `panel` are
    // skipped. If no fill matches, the result is empty.
    std::vector<std::string> out;
    bool found = false;
    for (const auto& c : scene.commands()) {
      // Exact rectangle equality: `panel` must be the rectangle the overlay is filled with, not an
      // approximation. Once set, the flag is never cleared.
      if (const auto* f = std::get_if<draw::Fill>(&c); f && f->shape.rect == panel) found = true;
      const auto* run = std::get_if<draw::TextRun>(&c);
      if (found && run) out.push_back(run->text);
    }
    return out;
  }
};

// Edges are compared to 1e-9 because the estimated widths give fractions such as 75.2 and 83.2;
// `what` labels each failure.
void expect_near(const Rect& actual, const Rect& expected, const char* what = "") {
  EXPECT_NEAR(actual.x0, expected.x0, 1e-9) << what;
  EXPECT_NEAR(actual.y0, expected.y0, 1e-9) << what;
  EXPECT_NEAR(actual.x1, expected.x1, 1e-9) << what;
  EXPECT_NEAR(actual.y1, expected.y1, 1e-9) << what;
}

// Each row is inset 8 from the panel and 30 high, starting 8 below its top: File's 7 rows end at
// 50 + 7 x 30 = 260, and the panel at 268; Format's 9 rows end at 320, and the panel at 328.
TEST_F(Menus, ToolbarMenusAtTheDefaultLayout) {
  struct Case {
    std::uint8_t menu;
    Rect panel;
    // The kind code of each row, in panel order.
    std::vector<std::uint8_t> kinds;
  };
  // The workbook's effective settings come from the default suite locale: USD, ISO, 24-hour.
  const Case cases[] = {
      {kFileMenu, {8, 42, 204, 268}, {8, 9, 10, 11, 12, 13, 14}},
      {kFormatMenu, {83.2, 42, 243.2, 328}, {0, 1, 2, 3, 4, 5, 6, 7, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.menu));
    // Setting open_menu alone leaves the rows stale; layout_overlays computes menu_rect and
    // menu_rows from it.
    app.chrome.overlays.open_menu = c.menu;
    layout_overlays(app.chrome, app.view, shown_workbook(app));
    expect_near(app.chrome.overlays.menu_rect, c.panel);
    ASSERT_EQ(app.chrome.overlays.menu_rows.size(), c.kinds.size());
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      // Row i spans 50 + 30i to 80 + 30i, e.g. row 2 spans 110 to 140.
      const double top = 50 + 30.0 * static_cast<double>(i);
      expect_near(app.chrome.overlays.menu_rows[i].rect, {c.panel.x0 + 8, top, c.panel.x1 - 8, top + 30});
      EXPECT_EQ(app.chrome.overlays.menu_rows[i].kind, c.kinds[i]);
    }
  }
  // Payloads only on the format kinds.
  app.workbook.suite_locale.currency = model::Currency::EUR;
  app.chrome.overlays.open_menu = kFormatMenu;
  layout_overlays(app.chrome, app.view, shown_workbook(app));
  EXPECT_EQ(app.chrome.overlays.menu_rows[2].payload, 1);
  // item_style_pair drops the 7 on a new-sheet entry to 0 but keeps 3 on kind 4.
  EXPECT_EQ(item_style_pair({"x", kNewSheetCommand, 7}), (MenuCommand{kNewSheetCommand, 0}));
  EXPECT_EQ(item_style_pair({"x", 4, 3}), (MenuCommand{4, 3}));

  // The More menu has no button while the toolbar shows all four items: nothing is laid out or drawn.
  app.chrome.overlays.open_menu = kMoreMenu;
  layout_overlays(app.chrome, app.view, shown_workbook(app));
  EXPECT_TRUE(app.chrome.overlays.menu_rows.empty());
  const kesp_ui::Scene scene = draw_frame();
  // Checks every text run in the frame, not only those after a panel fill.
  for (const auto& c : scene.commands()) {
    const auto* run = std::get_if<draw::TextRun>(&c);
    EXPECT_FALSE(run && (run->text == "AutoSum" || run->text == "Show/hide formulas"));
  }
}

// One-row popovers with a minimum width of 196: the top is anchor bottom 38 + 4 = 42 and the
// bottom 42 + 8 + 30 + 8 = 88.
TEST_F(Menus, MenuGeometryAtTheWindowsEdges) {
  struct Case {
    const char* what;
    double width;
    Rect anchor;
    double min_width;
    Rect panel;
  };
  // At width 300, 250 + 196 passes 296, so x0 = 296 - 196 = 100. At 150, x0 would be -50 and is
  // held at 4, ending at 146. At 100 the panel is 4 to 96.
  const Case cases[] = {
      {"shifted left to end space_xs before the right edge", 300, {250, 6, 290, 38}, 196, {100, 42, 296, 58 + 30}},
      {"never left of space_xs", 150, {100, 6, 140, 38}, 196, {4, 42, 146, 88}},
      {"wider than the window: narrowed to W - 2 x space_xs", 100, {8, 6, 40, 38}, 196, {4, 42, 96, 88}},
  };
  for (const Case& c : cases) {
    lay_out(c.width, 400);
    // Clears rows from the previous case so each case lays out from an empty list.
    app.chrome.overlays.menu_rows.clear();
    const MenuEntry entry{"New sheet", kNewSheetCommand, 0};
    popover_rows(app.chrome, c.anchor, {&entry, 1}, c.min_width);
    expect_near(app.chrome.overlays.menu_rect, c.panel, c.what);
  }
}

// Uses the toolbar geometry from the class comment: (40, 20) is File, (120, 20) Format, (600, 20)
// bare toolbar, and (100, 45) lies in the File panel above its first row at 50.
TEST_F(Menus, PressesOnToolbarAndMenus) {
  struct Case {
    const char* what;
    // The menu open before the press; open_after is the one expected after it.
    std::optional<std::uint8_t> open;  // before the press
    Point at;
    bool ends;
    std::optional<std::uint8_t> open_after;
  };
  const Case cases[] = {
      {"File opens its menu", std::nullopt, {40, 20}, true, kFileMenu},
      {"Format closes its own open menu", kFormatMenu, {120, 20}, true, std::nullopt},
      {"File switches from Format", kFormatMenu, {40, 20}, true, kFileMenu},
      {"the panel between rows keeps the menu and the press", kFileMenu, {100, 45}, true, kFileMenu},
      {"outside the menu and the toolbar closes it and goes on", kFileMenu, {600, 400}, false, std::nullopt},
      {"toolbar background keeps it", kFileMenu, {600, 20}, false, kFileMenu},
  };
  for (const Case& c : cases) {
    app.chrome.overlays.open_menu = c.open;
    layout_overlays(app.chrome, app.view, shown_workbook(app));
    // Leaves the selection labelled E2; checking it after each press shows the chrome never moved
    // it, even when the press is not consumed.
    grid::set_grid_extent(app.view, 4, 1);
    EXPECT_EQ(press(c.at.x, c.at.y), c.ends) << c.what;
    EXPECT_EQ(app.chrome.overlays.open_menu, c.open_after) << c.what;
    EXPECT_EQ(grid::selection_label(app.view), "E2") << c.what;
    // Rows exist only while a menu stays open.
    EXPECT_EQ(app.chrome.overlays.menu_rows.empty(), !c.open_after) << c.what;
  }
}

// Rows 1 to 6 of the File menu, pressed at their middles 65 + 30i: y 95 for row 1 up to 245 for
// row 6, alternating import and export.
TEST_F(Menus, FileMenuRowsRunTheirCommands) {
  struct Case {
    double y;  // a row's middle
    PickRequest::Mode mode;
    doc::InterchangeFormat format;
  };
  const Case cases[] = {
      {95, PickRequest::Mode::Open, doc::InterchangeFormat::Csv},
      {125, PickRequest::Mode::Save, doc::InterchangeFormat::Csv},
      {155, PickRequest::Mode::Open, doc::InterchangeFormat::Xlsx},
      {185, PickRequest::Mode::Save, doc::InterchangeFormat::Xlsx},
      {215, PickRequest::Mode::Open, doc::InterchangeFormat::Ods},
      {245, PickRequest::Mode::Save, doc::InterchangeFormat::Ods},
  };
  for (const Case& c : cases) {
    // Clears the chooser and the recorded requests so each case must produce exactly one new
    // request.
    app.jobs.chooser.reset();
    dialogs.clear();
    app.chrome.overlays.open_menu = kFileMenu;
    layout_overlays(app.chrome, app.view, shown_workbook(app));
    EXPECT_TRUE(press(100, c.y));
    EXPECT_FALSE(app.chrome.overlays.open_menu);
    ASSERT_EQ(dialogs.size(), 1u) << c.y;
    EXPECT_EQ(dialogs[0].mode(), c.mode) << c.y;
    // Only the first filter is compared, against the filters for the row's format.
    EXPECT_EQ(dialogs[0].filters().front(), spreadsheet_file_filters(c.format)) << c.y;
  }
  // "New sheet", with an edit open on Budget: the edit lands on Budget, the new sheet is active.
  grid::set_grid_extent(app.view, 7, 0);
  grid::open_editor(app.view, "kept");
  app.chrome.overlays.open_menu = kFileMenu;
  layout_overlays(app.chrome, app.view, shown_workbook(app));
  EXPECT_TRUE(press(100, 65));
  EXPECT_EQ(doc::sheet_count(doc()), 3u);
  EXPECT_EQ(app.workbook.derived.active_sheet, 2u);
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 7, 0), "kept");
}

TEST_F(Menus, ToolbarActionsAndTheFormulaViewEntry) {
  // "Doc settings" opens the popover; "Σ Sum" runs AutoSum (B8 below the totals row).
  EXPECT_TRUE(press(300, 20));
  EXPECT_TRUE(app.chrome.overlays.settings_open);
  EXPECT_FALSE(app.chrome.overlays.chips.empty());
  // (10, 790) is over the Budget tab, yet while the popover is open the press only closes it.
  EXPECT_TRUE(press(10, 790));  // outside the popover: closes it, ends there
  EXPECT_FALSE(app.chrome.overlays.settings_open);
  // Selects B8 so AutoSum sums B2:B7 above it; (200, 20) lies on Σ Sum, 172.8 to 232.8.
  grid::set_grid_extent(app.view, 1, 7);
  EXPECT_TRUE(press(200, 20));
  EXPECT_EQ(app.status.text, "Inserted =SUM(B2:B7)");

  // Collapsed toolbar: More holds AutoSum, Document settings and the formula-view entry.
  lay_out(360, 600);
  ASSERT_EQ(app.chrome.layout.toolbar_items.size(), 3u);
  EXPECT_TRUE(press(200, 20));
  ASSERT_EQ(app.chrome.overlays.open_menu, kMoreMenu);
  ASSERT_EQ(app.chrome.overlays.menu_rows.size(), 3u);
  const Rect row = app.chrome.overlays.menu_rows[2].rect;
  EXPECT_TRUE(press(row.x0 + 5, row.y0 + 5));
  EXPECT_TRUE(app.view.formula_view);
  EXPECT_EQ(app.status.text, "Showing formulas");
  // The More entries are rebuilt from the view, so the label flips to "Hide formulas" once
  // formulas show.
  const std::vector<MenuEntry> more = menu_entries(shown_workbook(app), app.view, kMoreMenu);
  EXPECT_EQ(more[2].label, "Hide formulas");
}

TEST_F(Menus, SettingsChipsStoreAndRecordEverySetting) {
  // Stores time unset, Long dates and EUR; tick lets the derived settings pick it up before
  // layout.
  ASSERT_TRUE(doc::write_doc_settings(doc(), {std::nullopt, model::DateFormat::Long, model::Currency::EUR}));
  tick();
  app.chrome.overlays.settings_open = true;
  layout_overlays(app.chrome, app.view, shown_workbook(app));
  // The popover is centred: (1280 - 440) / 2 = 420 and (800 - 270) / 2 = 265.
  EXPECT_EQ(app.chrome.overlays.popover_rect, (Rect{420, 265, 860, 535}));
  // The currency row holds two lines of chips, so it is 76 high against 42 for the date row.
  EXPECT_EQ(app.chrome.overlays.popover_row_tops, (std::array<double, 3>{330.5, 406.5, 448.5}));
  // 10 currency, 5 date and 3 time chips, each group led by "Default".
  ASSERT_EQ(app.chrome.overlays.chips.size(), 10u + 5u + 3u);
  expect_near(app.chrome.overlays.chips[5].rect, {517.6, 364.5, 563.2, 390.5}, "CHF wraps to a second line");

  using enum model::Currency;
  using enum model::DateFormat;
  using enum model::TimeFormat;
  struct Case {
    Point at;
    doc::DocSettings stored;
  };
  // y 460 hits the time row, 420 the date row and 340 the currency row; a "Default" chip stores
  // nullopt and each press leaves the other two settings as they were.
  const Case cases[] = {
      {{550, 460}, {std::nullopt, Long, EUR}},                // time "Default": unset, the other two unchanged
      {{640, 460}, {H24, Long, EUR}},                         // "24-hour"
      {{620, 340}, {H24, Long, USD}},                         // USD
      {{550, 340}, {H24, Long, std::nullopt}},                // currency "Default"
      {{550, 420}, {H24, std::nullopt, std::nullopt}},        // date "Default"
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(press(c.at.x, c.at.y));
    EXPECT_EQ(doc::read_doc_settings(doc()), c.stored) << c.at.x << "," << c.at.y;
    EXPECT_EQ(app.workbook.derived.settings, c.stored);
    EXPECT_TRUE(app.chrome.overlays.settings_open);
  }
  // A press inside the popover but on no chip is still consumed and keeps it open.
  EXPECT_TRUE(press(430, 300));  // inside, on no chip
  EXPECT_TRUE(app.chrome.overlays.settings_open);
}

TEST_F(Menus, TabMenuGeometryAndPresses) {
  // A secondary press on Budget (8 to 75.2) opens its menu; at x 400, past the new-sheet button,
  // the press is not consumed and the open menu stays.
  EXPECT_TRUE(tab_secondary_press(app.chrome, app.view, shown_workbook(app), {{20, 780}, {}}));
  ASSERT_EQ(app.chrome.overlays.tab_menu, 0u);
  EXPECT_FALSE(tab_secondary_press(app.chrome, app.view, shown_workbook(app), {{400, 780}, {}}));
  // The menu ends at 762, 4 above the tab strip at 766.
  EXPECT_EQ(app.chrome.overlays.tab_menu_rect, (Rect{8, 521.5, 196, 762}));
  ASSERT_EQ(app.chrome.overlays.tab_menu_rows.size(), 6u);
  EXPECT_EQ(app.chrome.overlays.tab_menu_rows[5].rect, (Rect{16, 679.5, 188, 709.5}));
  ASSERT_EQ(app.chrome.overlays.swatches.size(), 7u);
  // Swatch i spans x 16 + 24i to 36 + 24i and holds colour i - 1; swatch 0 holds none and clears
  // the colour.
  EXPECT_EQ(app.chrome.overlays.swatches[0], (TabSwatch{{16, 734, 36, 754}, std::nullopt}));
  EXPECT_EQ(app.chrome.overlays.swatches[6], (TabSwatch{{160, 734, 180, 754}, 5u}));

  // x 190 is inside the menu (to 196) but past the rows (to 188), so the menu stays open.
  EXPECT_TRUE(press(190, 600));  // inside, on no row
  EXPECT_EQ(app.chrome.overlays.tab_menu, 0u);
  // x 70 falls in swatch 2, 64 to 84, which holds colour 1.
  EXPECT_TRUE(press(70, 744));  // the swatch of colour 1
  EXPECT_FALSE(app.chrome.overlays.tab_menu);
  EXPECT_EQ(doc::sheet_color(doc(), 0), 1u);
  EXPECT_EQ(app.status.text, "Set tab colour");
  open_tab_menu(app.chrome, app.view, shown_workbook(app), 0);
  EXPECT_TRUE(press(20, 744));
  EXPECT_EQ(doc::sheet_color(doc(), 0), std::nullopt);
  EXPECT_EQ(app.status.text, "Cleared tab colour");
  open_tab_menu(app.chrome, app.view, shown_workbook(app), 0);
  EXPECT_TRUE(press(600, 300));  // outside: closes, nothing else
  EXPECT_FALSE(app.chrome.overlays.tab_menu);
  EXPECT_EQ(grid::selection_label(app.view), "E2");

  // In a short window the menu starts at the bounds' top + space_xs, over its tab.
  lay_out(1280, 200);
  open_tab_menu(app.chrome, app.view, shown_workbook(app), 0);
  // In a 200-high window the menu would run past the top, so it is moved to start at 4.
  EXPECT_EQ(app.chrome.overlays.tab_menu_rect.y0, 4);
  // Colour indexes past the swatches draw as an earlier palette entry: 7 draws as 1.
  EXPECT_EQ(tab_colour(7), tab_colour(1));
}

TEST_F(Menus, FormulaBarAndTabStripPresses) {
  // "fx" on a cell holding 5 starts editing =5 with the caret at the end.
  ASSERT_TRUE(doc::sheet_count(doc()) == 2);
  app.show(commit_cell_edits(app.workbook_scope(), doc(), {{"5", 9, 0}}));
  grid::set_grid_extent(app.view, 9, 0);
  // (110, 60) is the "fx" button. On a value it prefixes "=", giving "=5" with the caret after
  // both characters.
  EXPECT_TRUE(press(110, 60));
  ASSERT_TRUE(app.view.editor);
  EXPECT_EQ(app.view.editor->text, "=5");
  EXPECT_EQ(grid::caret_char_index(app.view), 2u);
  EXPECT_EQ(app.status.text, "Editing formula");
  EXPECT_TRUE(press(110, 60));
  EXPECT_EQ(app.view.editor->text, "=5") << "a formula is left alone";

  // The formula field: the caret to the nearest drawn stop, Shift and a drag extend the selection.
  grid::cancel_editor(app.view);
  app.show(commit_cell_edits(app.workbook_scope(), doc(), {{"abcdef", 9, 0}}));
  draw_frame();  // measures the metrics and the caret stops; the window is laid out again
  // Six characters give seven caret stops, one per character boundary from 0 to 6.
  const std::vector<double> stops = app.chrome.caret.stops;
  ASSERT_EQ(stops.size(), 7u);
  // 0.4 past stop 2 is still nearest stop 2; the drag to just before stop 5 then selects 2 to 5.
  EXPECT_TRUE(press(stops[2] + 0.4, 60));
  EXPECT_EQ(grid::caret_char_index(app.view), 2u);
  EXPECT_TRUE(formula_field_drag_move(app.chrome, app.view, {stops[5] - 0.4, 60}));
  EXPECT_EQ(grid::editor_selection_chars(app.view), (std::pair<std::uint64_t, std::uint64_t>{2, 5}));
  end_formula_field_drag(app.chrome);
  // After the drag ends, moves are no longer taken by the formula field.
  EXPECT_FALSE(formula_field_drag_move(app.chrome, app.view, {stops[0], 60}));
  // Shift extends from the anchor at 2 to stop 6; a plain press then clears the selection.
  EXPECT_TRUE(press(stops[6], 60, Modifiers{Modifiers::shift_bit}));
  EXPECT_EQ(grid::editor_selection_chars(app.view), (std::pair<std::uint64_t, std::uint64_t>{2, 6}));
  EXPECT_TRUE(press(stops[1], 60));
  EXPECT_EQ(grid::editor_selection_chars(app.view), std::nullopt);

  // The name box focuses; a tab selects its sheet, committing the edit on Budget; "+" adds a sheet.
  EXPECT_TRUE(press(50, 60));
  EXPECT_TRUE(app.chrome.overlays.name_box);
  app.chrome.overlays.name_box.reset();
  const Point sales = app.chrome.layout.tabs[1].rect.center();
  EXPECT_TRUE(press(sales.x, sales.y));
  EXPECT_EQ(app.workbook.derived.active_sheet, 1u);
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 9, 0), "abcdef");
  const Point plus = app.chrome.layout.new_sheet_button.center();
  EXPECT_TRUE(press(plus.x, plus.y));
  EXPECT_EQ(doc::sheet_count(doc()), 3u);
  // Past the new-sheet button the strip does not consume the press.
  EXPECT_FALSE(press(plus.x + 300, plus.y)) << "the strip beyond the button";
}

TEST_F(Menus, HoverRedrawsOnlyWhenWhatIsUnderThePointerChanges) {
  // A fresh bubble shows no pill, so only row changes can cause a redraw.
  app.status.bubble = kesp_ui::StatusBubble(kStatusBubbleDuration);  // no pill showing
  app.chrome.overlays.open_menu = kFileMenu;
  layout_overlays(app.chrome, app.view, shown_workbook(app));
  app.flags.chrome_dirty = false;
  // (100, 65) is in File row 0 (50 to 80); entering it redraws and records the pointer.
  EXPECT_TRUE(chrome_pointer_moved(app.chrome, app.view, app.status, now, {100, 65}));
  EXPECT_EQ(app.view.last_pointer, (Point{100, 65}));
  app.flags.chrome_dirty = false;
  // (120, 70) is still row 0, so no redraw and the dirty flag stays clear; (120, 95) is in row 1.
  EXPECT_FALSE(chrome_pointer_moved(app.chrome, app.view, app.status, now, {120, 70})) << "the same row";
  EXPECT_FALSE(app.flags.chrome_dirty);
  EXPECT_TRUE(chrome_pointer_moved(app.chrome, app.view, app.status, now, {120, 95}));
  // While the status pill shows, every move may change its hover.
  app.status.bubble.poke(now);
  // Once poked, the pill shows and a one-pixel move reports a redraw.
  EXPECT_TRUE(chrome_pointer_moved(app.chrome, app.view, app.status, now, {121, 95}));
}

TEST_F(Menus, OpenMenuRowsShowHoverCurrentAndTheirKindsLabels) {
  draw_frame();  // measured metrics from here on
  app.chrome.overlays.open_menu = kFormatMenu;
  layout_overlays(app.chrome, app.view, shown_workbook(app));
  // Percent is Format row 3, which must be drawn with the current tier while row 0 shows the
  // hovered tier.
  app.workbook.derived.active_cell_format = model::NumberFormat::of(model::NumberFormatKind::Percent);
  chrome_pointer_moved(app.chrome, app.view, app.status, now, app.chrome.overlays.menu_rows[0].rect.center());
  const kesp_ui::Scene scene = draw_frame();
  namespace shell = kesp_ui::chrome::shell;
  auto filled = [&](const Rect& row, kesp_ui::Color colour) {
    for (const auto& c : scene.commands()) {
      const auto* f = std::get_if<draw::Fill>(&c);
      // Row highlights are filled 2 inside the row's top and bottom.
      if (f && f->shape.rect == Rect{row.x0, row.y0 + 2, row.x1, row.y1 - 2} && f->color == colour) return true;
    }
    return false;
  };
  EXPECT_TRUE(filled(app.chrome.overlays.menu_rows[0].rect, shell::selection_tier(theme, shell::selection_hovered).fill));
  EXPECT_TRUE(filled(app.chrome.overlays.menu_rows[3].rect, shell::selection_tier(theme, shell::selection_current).fill));
  EXPECT_EQ(runs_after(scene, app.chrome.overlays.menu_rect),
            (std::vector<std::string>{"General", "Number", "Currency", "Percent", "Date", "Time", "Boolean", "Text",
                                      "Clear format"}));

  // More shows "Show/hide formulas" whatever the measured entry said.
  lay_out(360, 600);
  draw_frame();
  app.chrome.overlays.open_menu = kMoreMenu;
  layout_overlays(app.chrome, app.view, shown_workbook(app));
  EXPECT_EQ(runs_after(draw_frame(), app.chrome.overlays.menu_rect),
            (std::vector<std::string>{"AutoSum", "Document settings", "Show/hide formulas"}));
}

// Each scenario runs on a fresh app in screenshot mode with its clock pinned to the fixture's,
// ticked once, laid out at 1280 x 800 and drawn.
TEST_F(Menus, ScenariosDrawTheirOverlays) {
  struct Case {
    const char* scenario;
    std::vector<std::string> texts;  // drawn on the overlay, in order
  };
  const Case cases[] = {
      {"file",
       {"New sheet", "Import CSV", "Export CSV", "Import Excel (.xlsx)", "Export Excel (.xlsx)", "Import Calc (.ods)",
        "Export Calc (.ods)"}},
      {"format", {"General", "Number", "Currency", "Percent", "Date", "Time", "Boolean", "Text", "Clear format"}},
      {"docsettings",
       {"Document settings",
        "Currency",
        "Date",
        "Time",
        "Default",
        "USD",
        "EUR",
        "GBP",
        "JPY",
        "CHF",
        "CAD",
        "AUD",
        "CNY",
        "INR",
        "Default",
        "ISO",
        "US",
        "EU",
        "Long",
        "Default",
        "24-hour",
        "12-hour",
        "Applies to this workbook. Active cell: Currency (USD)"}},
      {"tabmenu", {"Rename", "Duplicate", "Insert sheet", "Move left", "Move right", "Delete", "Colour"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    SheetsApp fresh;
    fresh.workbook.persistence->screenshot_mode = true;
    fresh.workbook.persistence->services.now = [this] { return now; };
    kesp_ui::State fresh_state;
    run_tick(fresh, fresh_state.document, now);
    shot_scenario(std::string(c.scenario))(fresh, fresh_state);
    kesp_ui::widget::layout::LayoutTree tree;
    kesp_ui::LayoutCtx ctx{tree, tree.root(), theme};
    const auto leaf = fresh.build_layout(ctx);
    ASSERT_TRUE(kesp_ui::widget::layout::compute_widget_layout(tree, 1280, 800));
    fresh.apply_layout(tree.layout(leaf), {0, 0});
    kesp_ui::Scene scene;
    kesp_ui::DrawCtx draw_ctx{kesp_ui::PermissionContext::permissive(), now};
    fresh.draw_window(scene, kesp_ui::Affine::identity(), text, theme, draw_ctx);
    const OverlayState& o = fresh.chrome.overlays;
    // The settings popover is preferred, then the tab menu, then the toolbar menu.
    const Rect panel = o.settings_open ? o.popover_rect : o.tab_menu ? o.tab_menu_rect : o.menu_rect;
    EXPECT_EQ(runs_after(scene, panel), c.texts);
  }
}

TEST_F(Menus, RenameEditorFollowsItsTabAndIsDrawnLast) {
  // Renaming sheet 1 (Sales) opens the editor at a 14-point size before any metrics are measured.
  app.show(run_tab_command(app, doc(), 1, {TabCommand::Rename, 0}));
  ASSERT_TRUE(app.chrome.overlays.rename);
  EXPECT_EQ(app.chrome.overlays.rename->font_size(), 14.0f);
  // After drawing, the editor's rectangle and font size follow the measured metrics.
  const kesp_ui::Scene scene = draw_frame();  // measured metrics: the tabs move, and the editor with them
  const Rect expected = rename_rect(app.chrome.layout, app.chrome.metrics, 1);
  EXPECT_EQ(app.chrome.layout.rename_rect, expected);
  EXPECT_EQ(app.chrome.overlays.rename->rect(), expected);
  EXPECT_EQ(app.chrome.overlays.rename->font_size(), app.chrome.metrics.body_size);
  std::optional<draw::TextRun> last;
  // The last text run in the frame must be the editor's "Sales" inside its rectangle, showing the
  // editor is drawn after everything else.
  for (const auto& c : scene.commands()) {
    if (const auto* run = std::get_if<draw::TextRun>(&c)) last = *run;
  }
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, "Sales");
  EXPECT_GE(last->origin.x, expected.x0);
  EXPECT_LT(last->origin.x, expected.x1);
}

TEST_F(Menus, TheEventOperationRoutesPhysicalPixelsAtScaleTwo) {
  using kesp_ui::PointerButton;
  using kesp_ui::PointerEvent;
  // Coordinates are doubled into physical pixels with scale 2, so the chrome should see the
  // logical point given here.
  auto send = [&](PointerEvent::Kind kind, PointerButton button, double x, double y) {
    kesp_ui::EventCtx ctx;
    ctx.scale_factor = 2.0;
    app.handle_event(state, PointerEvent{kind, button, 2 * x, 2 * y, {}}, ctx);
    return ctx.handled;
  };
  EXPECT_TRUE(send(PointerEvent::Kind::Press, PointerButton::Primary, 40, 20));
  EXPECT_EQ(app.chrome.overlays.open_menu, kFileMenu);
  send(PointerEvent::Kind::Release, PointerButton::Primary, 40, 20);
  // Moving to (100, 95), over File row 1 (Import CSV), must set the dirty flag.
  app.flags.chrome_dirty = false;
  send(PointerEvent::Kind::Move, PointerButton::None, 100, 95);
  EXPECT_TRUE(app.flags.chrome_dirty) << "hovering a row redraws";
  EXPECT_TRUE(send(PointerEvent::Kind::Press, PointerButton::Primary, 100, 95));
  EXPECT_FALSE(app.chrome.overlays.open_menu);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].mode(), PickRequest::Mode::Open);
  send(PointerEvent::Kind::Release, PointerButton::Primary, 100, 95);

  // (100, 780) lies on the Sales tab (79.2 to 143.2), so its menu opens; row 5 is Delete, which
  // leaves only Budget.
  EXPECT_TRUE(send(PointerEvent::Kind::Press, PointerButton::Secondary, 100, 780));
  EXPECT_EQ(app.chrome.overlays.tab_menu, 1u);
  const Point del = app.chrome.overlays.tab_menu_rows[5].rect.center();  // "Delete"
  EXPECT_TRUE(send(PointerEvent::Kind::Press, PointerButton::Primary, del.x, del.y));
  EXPECT_EQ(doc::sheet_names(doc()), std::vector<std::string>{"Budget"});
  EXPECT_EQ(app.status.text, "Deleted sheet");
}

TEST(VisibleWindow, AroundTheCentre) {
  struct Case {
    std::uint32_t centre, total, window;
    std::vector<std::uint32_t> expected;
  };
  // The window starts window/2 before the centre, e.g. centre 5 gives 3 to 6, and is held inside 0
  // to total - 1. A huge centre clamps to the end, a total below the window gives every index, and
  // a zero total or window gives none.
  const Case cases[] = {
      {5, 10, 4, {3, 4, 5, 6}},
      {0, 10, 4, {0, 1, 2, 3}},
      {9, 10, 4, {6, 7, 8, 9}},
      {3, 2, 4, {0, 1}},
      {7, 0, 4, {}},
      {4'000'000'000u, 3, 2, {1, 2}},
      {1, 10, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(visible_window(c.centre, c.total, c.window), c.expected) << c.centre;
}

}  // namespace
}  // namespace sheets::app
