#include "app/pointer.h"

#include <gtest/gtest.h>

#include "app/chrome/draw_window.h"
#include "app/chrome/window_layout.h"
#include "app_fixture.h"
#include "doc/cells.h"
#include "grid/cell_editor.h"
#include "grid/grid_pointer.h"
#include "grid/scroll_bars.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

using kesp_ui::Modifiers;
using kesp_ui::PointerButton;
using kesp_ui::PointerEvent;
using kesp_ui::WheelEvent;
using model::CellRef;
using namespace std::chrono_literals;

constexpr Modifiers kNone{};
constexpr Modifiers kShift{Modifiers::shift_bit};
constexpr Modifiers kCtrl{Modifiers::control_bit};
constexpr Modifiers kMeta{Modifiers::meta_bit};

// The window at 1280 x 800 with the default theme: the grid from y 84 to 762, cells from (56, 112),
// columns 108 and rows 26 pixels at zoom 1. Events are sent as the window sends them: in physical
// pixels, `scale` times the window coordinates, with the instant `now`.
class Pointer : public testing::AppFixture {
 protected:
  double scale = 1.0;

  void SetUp() override {
    AppFixture::SetUp();
    layout_window(app.chrome, app.view, shown_workbook(app), {0, 0, 1280, 800});
    grid::set_grid_extent(app.view, 0, 0);
  }

  bool send(const kesp_ui::Event& event) {
    kesp_ui::EventCtx ctx;
    ctx.scale_factor = scale;
    ctx.now = now;
    app.handle_event(state, event, ctx);
    return ctx.handled;
  }
  bool pointer(PointerEvent::Kind kind, PointerButton button, kesp_ui::Point at, Modifiers mods = kNone) {
    return send(PointerEvent{kind, button, at.x * scale, at.y * scale, mods});
  }
  bool press(kesp_ui::Point at, Modifiers mods = kNone, PointerButton button = PointerButton::Primary) {
    return pointer(PointerEvent::Kind::Press, button, at, mods);
  }
  bool move(kesp_ui::Point at) { return pointer(PointerEvent::Kind::Move, PointerButton::None, at); }
  bool release(kesp_ui::Point at, PointerButton button = PointerButton::Primary) {
    return pointer(PointerEvent::Kind::Release, button, at);
  }
  bool click(kesp_ui::Point at, Modifiers mods = kNone) {
    const bool handled = press(at, mods);
    release(at);
    return handled;
  }

  kesp_ui::Point cell(std::uint32_t col, std::uint32_t row) const {
    return grid::cell_rect(app.view, col, row).center();
  }
  // A point in the column header over column `col`, `dx` from its right edge.
  kesp_ui::Point column_edge(std::uint32_t col, double dx = 0) const {
    return {grid::cell_rect(app.view, col, 0).x1 + dx, 98};
  }
  kesp_ui::Point row_edge(std::uint32_t row, double dy = 0) const {
    return {20, grid::cell_rect(app.view, 0, row).y1 + dy};
  }
  grid::SelectionRange current() const { return {app.view.anchor, app.view.active}; }
  std::string editor_text() const { return app.view.editor ? app.view.editor->text : "(closed)"; }
};

class PointerAtScale : public Pointer, public ::testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    Pointer::SetUp();
    scale = GetParam();
  }
};

INSTANTIATE_TEST_SUITE_P(Scales, PointerAtScale, ::testing::Values(1.0, 2.0));

TEST_P(PointerAtScale, ThumbJumpsUnderThePointerThenDrags) {
  const grid::GridView& view = app.view;
  const kesp_ui::Rect track = grid::scroll_track(view, grid::ScrollAxis::Horizontal);
  const double y = (track.y0 + track.y1) / 2;
  const double length = grid::thumb_rect(view, grid::ScrollAxis::Horizontal).width();
  ASSERT_LT(length, track.width());

  // Far right of the thumb: it jumps so that its middle lies under the pointer, then follows it.
  const double far = track.x0 + track.width() * 0.75;
  EXPECT_TRUE(press({far, y}));
  EXPECT_NEAR(grid::thumb_rect(view, grid::ScrollAxis::Horizontal).center().x, far, 1e-6);
  const double jumped = view.scroll_x;
  EXPECT_GT(jumped, 0);
  EXPECT_TRUE(move({far - 100, y}));
  EXPECT_NEAR(grid::thumb_rect(view, grid::ScrollAxis::Horizontal).center().x, far - 100, 1e-6);
  // Past the track's end the scroll stops at its largest offset.
  EXPECT_TRUE(move({track.x1 + 500, y}));
  EXPECT_DOUBLE_EQ(view.scroll_x, grid::max_scroll_x(view).first);
  EXPECT_TRUE(release({track.x1 + 500, y}));
  const double kept = view.scroll_x;
  move({far, y});
  EXPECT_EQ(view.scroll_x, kept) << "the release ends the drag";

  // A press on the thumb itself does not jump; the drag moves the vertical scroll the same way.
  const kesp_ui::Rect vthumb = grid::thumb_rect(view, grid::ScrollAxis::Vertical);
  EXPECT_TRUE(press(vthumb.center()));
  EXPECT_EQ(view.scroll_y, 0);
  EXPECT_TRUE(move({vthumb.center().x, vthumb.center().y + 50}));
  EXPECT_NEAR(grid::thumb_rect(view, grid::ScrollAxis::Vertical).center().y, vthumb.center().y + 50, 1e-6);
  release({0, 0});
  EXPECT_EQ(current(), (grid::SelectionRange{{0, 0}, {0, 0}})) << "the scroll bars select nothing";
}

TEST_P(PointerAtScale, BordersResizeDownToTheirMinimums) {
  grid::GridView& view = app.view;
  struct Case {
    const char* what;
    double zoom;
    bool column;
    double drag;         // pixels along the axis
    double pixels;       // the size afterwards, zoomed
    double stored;       // the explicit size, unzoomed
  };
  const Case cases[] = {
      {"column wider", 1.0, true, 50, 158, 158},
      {"column below the minimum", 1.0, true, -200, 40, 40},
      {"column at zoom 2", 2.0, true, 34, 250, 125},
      {"column below the minimum at zoom 2", 2.0, true, -300, 80, 40},
      {"row taller", 1.0, false, 14, 40, 40},
      {"row below the minimum", 1.0, false, -20, 18, 18},
      {"row below the minimum at zoom 2", 2.0, false, -40, 36, 18},
  };
  for (const Case& c : cases) {
    view.explicit_column_widths.clear();
    view.explicit_row_heights.clear();
    grid::set_zoom(view, c.zoom);
    grid::rebuild_edges(view);
    const kesp_ui::Point from = c.column ? column_edge(1) : row_edge(1);
    const kesp_ui::Point to = c.column ? kesp_ui::Point{from.x + c.drag, from.y} : kesp_ui::Point{from.x, from.y + c.drag};
    const grid::SelectionRange before = current();
    ASSERT_TRUE(press(from)) << c.what;
    ASSERT_TRUE(move(to)) << c.what;
    release(to);
    const double pixels = c.column ? grid::column_width(view, 1) : grid::row_height(view, 1);
    const auto& stored = c.column ? view.explicit_column_widths : view.explicit_row_heights;
    EXPECT_DOUBLE_EQ(pixels, c.pixels) << c.what;
    ASSERT_TRUE(stored.contains(1)) << c.what;
    EXPECT_DOUBLE_EQ(stored.at(1), c.stored) << c.what;
    EXPECT_EQ(current(), before) << c.what << ": a resize selects nothing";
    // The edges follow: the next column starts where the resized one ends.
    if (c.column) {
      EXPECT_DOUBLE_EQ(grid::column_left(view, 2), grid::column_left(view, 1) + c.pixels) << c.what;
    }
  }
}

// Within 4 x zoom of an edge a header press takes the border; farther off it selects the column or row.
TEST_F(Pointer, HeaderPressNearAnEdgeResizesFartherSelects) {
  struct Case {
    const char* what;
    bool column;
    double offset;
    bool resizes;
  };
  const Case cases[] = {
      {"on the edge", true, 0, true},        {"4 px right", true, 4, true},
      {"4 px left", true, -4, true},         {"5 px right selects column C", true, 5, false},
      {"5 px left selects column B", true, -5, false}, {"row edge", false, 3, true},
      {"5 px below selects row 3", false, 5, false},
  };
  const std::uint32_t last_row = app.view.extent.rows - 1;
  const std::uint32_t last_col = app.view.extent.columns - 1;
  for (const Case& c : cases) {
    grid::set_grid_extent(app.view, 0, 0);
    const kesp_ui::Point at = c.column ? column_edge(1, c.offset) : row_edge(1, c.offset);
    ASSERT_TRUE(press(at)) << c.what;
    EXPECT_EQ(app.view.resize_drag.axis != grid::ResizeAxis::None, c.resizes) << c.what;
    if (!c.resizes && c.column) {
      const std::uint32_t col = c.offset > 0 ? 2 : 1;
      EXPECT_EQ(current(), (grid::SelectionRange{{col, last_row}, {col, 0}})) << c.what;
    } else if (!c.resizes) {
      EXPECT_EQ(current(), (grid::SelectionRange{{last_col, 2}, {0, 2}})) << c.what;
    }
    release(at);
    EXPECT_EQ(app.view.resize_drag.axis, grid::ResizeAxis::None) << c.what;
  }
}

TEST_P(PointerAtScale, PointModeClicksAndDragsReferences) {
  grid::set_grid_extent(app.view, 6, 9);
  grid::open_editor(app.view, "=A1+");
  EXPECT_TRUE(press(cell(2, 2)));
  EXPECT_EQ(editor_text(), "=A1+C3");
  EXPECT_TRUE(move(cell(4, 4)));
  EXPECT_EQ(editor_text(), "=A1+C3:E5");
  EXPECT_TRUE(move(cell(0, 0)));
  EXPECT_EQ(editor_text(), "=A1+A1:C3") << "corners ordered whichever way the drag went";
  EXPECT_TRUE(move(cell(2, 2)));
  EXPECT_EQ(editor_text(), "=A1+C3");
  EXPECT_TRUE(move({5, 5})) << "pointing takes moves off the cells too";
  EXPECT_EQ(editor_text(), "=A1+C3");
  release(cell(2, 2));
  move(cell(3, 3));
  EXPECT_EQ(editor_text(), "=A1+C3") << "the release ends the drag";
  // The next click replaces the reference; the edited cell stays active throughout.
  EXPECT_TRUE(click(cell(3, 5)));
  EXPECT_EQ(editor_text(), "=A1+D6");
  EXPECT_EQ(current(), (grid::SelectionRange{{6, 9}, {6, 9}}));
  EXPECT_FALSE(app.workbook.dispatch.last_action) << "point mode writes nothing";
}

TEST_F(Pointer, ClickOutsidePointModeCommitsTheEditor) {
  struct Case {
    const char* what;
    std::string text;
    std::uint64_t caret;  // characters
    std::string written;  // what G10 holds afterwards
  };
  const Case cases[] = {
      {"after a letter", "=SUM", 4, "=SUM"},
      {"after a closing parenthesis", "=SUM(A1)", 8, "=SUM(A1)"},
      {"not a formula", "A1+", 3, "A1+"},
      {"the caret not after the operator", "=1+2", 2, "=1+2"},
  };
  for (const Case& c : cases) {
    now += 1s;  // no double click on C3
    grid::set_grid_extent(app.view, 6, 9);
    grid::open_editor(app.view, c.text);
    grid::editor_set_caret(app.view, c.caret, false);
    EXPECT_TRUE(click(cell(2, 2))) << c.what;
    EXPECT_FALSE(app.view.editor) << c.what;
    EXPECT_EQ(current(), (grid::SelectionRange{{2, 2}, {2, 2}})) << c.what;
    EXPECT_EQ(doc::read_cell_input(doc(), 0, 6, 9), c.written) << c.what;
  }
  // Pressing the edited cell itself in point mode selects it and commits too.
  now += 1s;
  grid::set_grid_extent(app.view, 6, 9);
  grid::open_editor(app.view, "=1+");
  EXPECT_TRUE(click(cell(6, 9)));
  EXPECT_FALSE(app.view.editor);
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 6, 9), "=1+");
}

TEST_P(PointerAtScale, DoubleClickWithin349Milliseconds) {
  struct Case {
    const char* what;
    std::chrono::milliseconds gap;
    CellRef second;
    bool edits;
  };
  const Case cases[] = {
      {"300 ms apart", 300ms, {1, 1}, true},
      {"349 ms apart", 349ms, {1, 1}, true},
      {"350 ms apart", 350ms, {1, 1}, false},
      {"400 ms apart", 400ms, {1, 1}, false},
      {"another cell", 100ms, {2, 1}, false},
  };
  ASSERT_TRUE(doc::write_cell_input(doc(), 0, 1, 1, "hello"));
  tick();
  for (const Case& c : cases) {
    grid::set_grid_extent(app.view, 5, 5);
    app.chrome.last_click.reset();
    EXPECT_TRUE(click(cell(1, 1))) << c.what;
    now += c.gap;
    EXPECT_TRUE(click(cell(c.second.col, c.second.row))) << c.what;
    EXPECT_EQ(current(), (grid::SelectionRange{c.second, c.second})) << c.what;
    EXPECT_EQ(editor_text(), c.edits ? "hello" : "(closed)") << c.what;
    now += 10s;
  }
  // Three quick presses: the third starts afresh (the double click used up the last click), so it
  // commits the editor the second one opened, unchanged.
  grid::set_grid_extent(app.view, 5, 5);
  click(cell(1, 1));
  now += 100ms;
  click(cell(1, 1));
  now += 100ms;
  click(cell(1, 1));
  EXPECT_FALSE(app.view.editor);
  // A press on a header between the two clears the last click.
  now += 10s;
  click(cell(1, 1));
  click(column_edge(3, -50));
  click(cell(1, 1));
  EXPECT_FALSE(app.view.editor);
}

TEST_F(Pointer, DoubleClickKeepsWhatWasTypedSinceTheFirstClick) {
  click(cell(3, 3));
  grid::open_editor(app.view, "typed");
  now += 100ms;
  click(cell(3, 3));
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 3, 3), "typed");
  EXPECT_EQ(editor_text(), "typed");
}

TEST_P(PointerAtScale, ShiftAndControlClicksBuildRanges) {
  click(cell(0, 0));
  EXPECT_TRUE(click(cell(3, 3), kShift));
  EXPECT_EQ(grid::selection_label(app.view), "A1:D4");
  EXPECT_TRUE(click(cell(5, 5), kCtrl));
  EXPECT_EQ(app.view.extra_ranges, (std::vector<grid::SelectionRange>{{{0, 0}, {3, 3}}}));
  EXPECT_EQ(current(), (grid::SelectionRange{{5, 5}, {5, 5}}));
  // Meta counts as Control; Shift then extends the current range and keeps the extra ones.
  EXPECT_TRUE(click(cell(7, 1), kMeta));
  EXPECT_TRUE(click(cell(8, 2), kShift));
  EXPECT_EQ(app.view.extra_ranges.size(), 2u);
  EXPECT_EQ(current(), (grid::SelectionRange{{7, 1}, {8, 2}}));
  // A plain click starts over.
  EXPECT_TRUE(click(cell(2, 2)));
  EXPECT_TRUE(app.view.extra_ranges.empty());
  EXPECT_EQ(grid::selection_label(app.view), "C3");
  // A drag from a cell moves the active cell and keeps the anchor.
  EXPECT_TRUE(press(cell(1, 1)));
  EXPECT_TRUE(move(cell(3, 4)));
  move(cell(3, 4));
  release(cell(3, 4));
  EXPECT_EQ(grid::selection_label(app.view), "B2:D5");
}

TEST_F(Pointer, HeadersSelectWholeColumnsAndRows) {
  const std::uint32_t last_row = app.view.extent.rows - 1;
  const std::uint32_t last_col = app.view.extent.columns - 1;
  click(column_edge(2, -50));
  EXPECT_EQ(current(), (grid::SelectionRange{{2, last_row}, {2, 0}}));
  click(column_edge(4, -50), kShift);
  EXPECT_EQ(current(), (grid::SelectionRange{{2, last_row}, {4, 0}}));
  click(row_edge(4, -10), kCtrl);
  EXPECT_EQ(app.view.extra_ranges, (std::vector<grid::SelectionRange>{{{2, last_row}, {4, 0}}}));
  EXPECT_EQ(current(), (grid::SelectionRange{{last_col, 4}, {0, 4}}));
  click(row_edge(6, -10));
  EXPECT_TRUE(app.view.extra_ranges.empty());
  EXPECT_EQ(current(), (grid::SelectionRange{{last_col, 6}, {0, 6}}));
}

TEST_F(Pointer, ClickOnACellCommitsTheOpenEditor) {
  grid::set_grid_extent(app.view, 6, 9);
  grid::open_editor(app.view, "42");
  EXPECT_TRUE(click(cell(2, 2)));
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 6, 9), "42");
  EXPECT_EQ(grid::selection_label(app.view), "C3");
}

TEST_P(PointerAtScale, FillHandleDragFillsOnRelease) {
  ASSERT_TRUE(doc::write_cell_input(doc(), 0, 6, 10, "1"));
  ASSERT_TRUE(doc::write_cell_input(doc(), 0, 6, 11, "2"));
  tick();
  click(cell(6, 10));
  click(cell(6, 11), kShift);
  const kesp_ui::Rect handle = *grid::fill_handle_rect(app.view);
  // Within 3 pixels of the handle's square.
  EXPECT_TRUE(press({handle.x1 + 2.5, handle.y1 + 2.5}));
  EXPECT_TRUE(app.view.fill_drag.active);
  EXPECT_TRUE(move(cell(6, 14)));
  EXPECT_EQ(app.view.fill_drag.target, (CellRef{6, 14}));
  EXPECT_TRUE(release(cell(6, 14)));
  EXPECT_FALSE(app.view.fill_drag.active);
  EXPECT_FALSE(app.view.pending_fill) << "the release performs the fill";
  for (std::uint32_t row : {12u, 13u, 14u}) {
    EXPECT_EQ(doc::read_cell_input(doc(), 0, 6, row), std::to_string(row - 9)) << "row " << row + 1;
  }
  EXPECT_EQ(grid::selection_label(app.view), "G11:G15");
  EXPECT_EQ(app.status.text, "Filled G11:G15");

  // Back inside the source: nothing to fill, the selection stays.
  now += 1s;
  click(cell(6, 10));
  click(cell(6, 11), kShift);
  app.status.text = "unchanged";
  press(grid::fill_handle_rect(app.view)->center());
  move(cell(6, 10));
  release(cell(6, 10));
  EXPECT_EQ(app.status.text, "unchanged") << "nothing filled";
  EXPECT_EQ(grid::selection_label(app.view), "G11:G12");

  // With Shift the handle is not taken: the press extends the selection.
  press(grid::fill_handle_rect(app.view)->center(), kShift);
  EXPECT_FALSE(app.view.fill_drag.active);
  release({0, 0});
}

TEST_P(PointerAtScale, WheelScrollsByLinesAndPixels) {
  struct Case {
    const char* what;
    WheelEvent::Unit unit;
    double dx, dy;  // lines, or window pixels
    double scroll_x, scroll_y;
  };
  const Case cases[] = {
      {"a line down", WheelEvent::Unit::Lines, 0, -1, 0, 48},
      {"three lines down, one right", WheelEvent::Unit::Lines, -1, -3, 48, 144},
      {"pixels", WheelEvent::Unit::Pixels, -10, -30, 10, 30},
      {"up past the top", WheelEvent::Unit::Lines, 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    app.view.scroll_x = 0;
    app.view.scroll_y = 0;
    const double physical = c.unit == WheelEvent::Unit::Pixels ? scale : 1.0;
    EXPECT_TRUE(send(WheelEvent{c.unit, c.dx * physical, c.dy * physical, 400, 400, {}})) << c.what;
    EXPECT_DOUBLE_EQ(app.view.scroll_x, c.scroll_x) << c.what;
    EXPECT_DOUBLE_EQ(app.view.scroll_y, c.scroll_y) << c.what;
  }
}

TEST_P(PointerAtScale, WhatIsNotTheGrids) {
  move({300, 500});
  EXPECT_EQ(app.view.last_pointer, (kesp_ui::Point{300, 500})) << "moves are stored in window pixels";
  EXPECT_FALSE(press({1000, 20})) << "the toolbar's empty band is nobody's";
  EXPECT_FALSE(press(cell(2, 2), kNone, PointerButton::Secondary));
  EXPECT_FALSE(press(cell(2, 2), kNone, PointerButton::Middle));
  EXPECT_FALSE(release(cell(2, 2), PointerButton::Secondary));
  EXPECT_EQ(grid::selection_label(app.view), "A1");
}

// A primary press goes to the first part of the window that takes it, the grid last.
TEST_P(PointerAtScale, PressesReachTheChromeBeforeTheGrid) {
  const kesp_ui::Point file = app.chrome.layout.toolbar_items.at(0).rect.center();
  const kesp_ui::Point first_tab = app.chrome.layout.tabs.at(0).rect.center();
  const kesp_ui::Point second_tab = app.chrome.layout.tabs.at(1).rect.center();

  // A toolbar menu: a press on the panel between its rows stays there; outside the menu and the toolbar
  // the press closes it and goes on to the grid.
  EXPECT_TRUE(click(file));
  ASSERT_TRUE(app.chrome.overlays.open_menu);
  const kesp_ui::Rect panel = app.chrome.overlays.menu_rect;
  const kesp_ui::Point between{panel.x0 + 2, panel.y0 + 1};
  for (const auto& row : app.chrome.overlays.menu_rows) ASSERT_FALSE(row.rect.contains(between));
  EXPECT_TRUE(click(between));
  EXPECT_TRUE(app.chrome.overlays.open_menu);
  EXPECT_EQ(grid::selection_label(app.view), "A1");
  EXPECT_TRUE(click(cell(8, 20)));
  EXPECT_FALSE(app.chrome.overlays.open_menu);
  EXPECT_EQ(grid::selection_label(app.view), "I21");

  // The tab menu opens on a secondary press; while it is open a press elsewhere only closes it.
  EXPECT_TRUE(press(first_tab, kNone, PointerButton::Secondary));
  EXPECT_EQ(app.chrome.overlays.tab_menu, 0u);
  now += 1s;
  EXPECT_TRUE(click(cell(2, 2)));
  EXPECT_FALSE(app.chrome.overlays.tab_menu);
  EXPECT_EQ(grid::selection_label(app.view), "I21");

  // A tab selects its sheet and commits the editor on the sheet it was typed on.
  grid::open_editor(app.view, "typed");
  EXPECT_TRUE(click(second_tab));
  EXPECT_EQ(app.workbook.derived.active_sheet, 1u);
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 8, 20), "typed");

  // The formula field starts a text drag that the next primary release ends.
  EXPECT_TRUE(press(app.chrome.layout.formula_field.center()));
  EXPECT_TRUE(app.view.editor);
  EXPECT_TRUE(app.chrome.overlays.formula_drag);
  EXPECT_TRUE(move(cell(3, 3))) << "the text drag takes the move";
  EXPECT_TRUE(release(cell(3, 3)));
  EXPECT_FALSE(app.chrome.overlays.formula_drag);
}

}  // namespace
}  // namespace sheets::app
