/*
 * Tests the chart and comment cards that the window chrome draws over the grid, from the row
 * metrics and the numbers a chart takes from its range to the drawn scene, the buttons, pointer
 * presses and accessibility ids. The Cards fixture lays the window out, builds sheets, charts and
 * comments by recording sheet actions and then refreshing the derived workbook state, and draws
 * frames into a scene. The free helpers pick card fills, bars and accent lines out of that scene
 * by colour, corner radius and position. Tests draw a frame before reading app.chrome.card_buttons
 * or pressing, because the buttons they check are the ones that frame placed.
 */
#include "app/chrome/cards.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actions/sheets_action.h"
#include "app/app_fixture.h"
#include "app/chrome/chrome_press.h"
#include "app/chrome/window_layout.h"
#include "app/services/accessibility.h"
#include "app/shots.h"
#include "app/workbook/commands.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "doc/annotations.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

using actions::SheetsAction;
using kesp_ui::Rect;
using kesp_ui::a11y::AccessNode;
using kesp_ui::a11y::ActionKind;
namespace draw = kesp_ui::draw;

// Non-finite values for the chart_values cases, which must leave them out the same way they leave
// out text, booleans and errors.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The window at `width` x `height` with the default theme and fixed-advance text: at 1280 x 800 the grid
// spans y 84 to 762, the cells start at (56, 112) and end left of the scroll bar at x 1264, so a chart
// card spans x 952 to 1252 and the comment card x 68 to 378, both from y 124.
class Cards : public testing::AppFixture {
 protected:
  kesp_ui::Theme theme = kesp_ui::Theme::light();
  kesp_ui::TextRenderer text = kesp_ui::TextRenderer::deterministic();

  // Every test starts at 1280 x 800, so the pixel numbers in the class comment hold unless a test
  // calls lay_out again.
  void SetUp() override {
    AppFixture::SetUp();
    lay_out(1280, 800);
  }

  // Builds a new layout tree on each call, computes it at the given size (the doubles are
  // truncated to whole pixels) and applies the leaf's rectangle at the origin, so a resize
  // replaces the earlier geometry.
  void lay_out(double width, double height) {
    kesp_ui::widget::layout::LayoutTree tree;
    kesp_ui::LayoutCtx ctx{tree, tree.root(), theme};
    const auto leaf = app.build_layout(ctx);
    ASSERT_TRUE(kesp_ui::widget::layout::compute_widget_layout(tree, static_cast<std::uint32_t>(width),
                                                                static_cast<std::uint32_t>(height)));
    app.apply_layout(tree.layout(leaf), {0, 0});
  }

  // Draws the whole window into a new scene with permissive permissions at the fixture's clock;
  // besides the returned scene, the draw fills app.chrome.card_buttons, which later assertions and
  // presses depend on.
  kesp_ui::Scene frame() {
    kesp_ui::Scene scene;
    kesp_ui::DrawCtx ctx{kesp_ui::PermissionContext::permissive(), now};
    app.draw_window(scene, kesp_ui::Affine::identity(), text, theme, ctx);
    return scene;
  }

  std::uint64_t sheet() const { return app.workbook.derived.active_sheet; }
  // The id of the active sheet, which every chart and comment action below needs alongside the
  // sheet index.
  std::string sheet_id() { return sheet_id_at(doc(), sheet()); }

  // A new, empty sheet holding `cells` (raw inputs at (col, row)).
  void fresh_sheet(const std::vector<grid::PendingEdit>& cells) {
    app.show(add_sheet(app.workbook_scope(), doc()));
    app.show(commit_cell_edits(app.workbook_scope(), doc(), cells));
    refresh_after_change(app.workbook_scope(), doc());
  }
  // line picks a line chart over a column chart; the range's corners are passed as c0, r0, c1, r1.
  // The chart id is created inside the action, so it is read back from the action after recording
  // it.
  std::string add_chart(std::string title, bool line, model::CellRange r) {
    const SheetsAction chart = SheetsAction::put_chart(sheet(), sheet_id(), std::move(title), line, r.c0, r.r0, r.c1, r.r1);
    record_sheets_action(app.workbook, doc(), chart);
    refresh_after_change(app.workbook_scope(), doc());
    return std::get<SheetsAction::PutChart>(chart.value).chart_id;
  }
  // Author "Ann" and body "Rent?" are fixed, and every reply comes from "Bo". Resolution is
  // recorded after the replies, so a resolved card also shows its reply count.
  std::string add_comment(model::CellRange r, bool resolved, std::size_t replies) {
    const SheetsAction comment = SheetsAction::put_comment(sheet(), sheet_id(), r.c0, r.r0, r.c1, r.r1, "Ann", "Rent?");
    const std::string id = std::get<SheetsAction::PutComment>(comment.value).comment_id;
    record_sheets_action(app.workbook, doc(), comment);
    for (std::size_t i = 0; i < replies; ++i) {
      record_sheets_action(app.workbook, doc(), SheetsAction::reply_comment(sheet(), sheet_id(), id, "Bo", "Yes"));
    }
    if (resolved)
      record_sheets_action(app.workbook, doc(), {SheetsAction::SetCommentResolved{sheet(), sheet_id(), id, true}});
    refresh_after_change(app.workbook_scope(), doc());
    return id;
  }
  // A primary-button press at a window point, stamped with the fixture's clock; the result is
  // whether any part of the window handled it.
  bool press(kesp_ui::Point at) {
    kesp_ui::EventCtx ctx;
    ctx.now = now;
    app.handle_event(state, kesp_ui::PointerEvent{kesp_ui::PointerEvent::Kind::Press, kesp_ui::PointerButton::Primary,
                                                  at.x, at.y, {}},
                     ctx);
    return ctx.handled;
  }
  // Goes through the accessibility activation path by string id, the same path the bus and screen
  // readers use.
  bool activate(const std::string& id) { return app.activate_access_id(id, ActionKind::Activate, state); }
};

std::vector<std::string> texts(const kesp_ui::Scene& scene) {
  std::vector<std::string> out;
  for (const auto& c : scene.commands()) {
    if (const auto* run = std::get_if<draw::TextRun>(&c)) out.push_back(run->text);
  }
  return out;
}

bool has_text(const kesp_ui::Scene& scene, std::string_view shown) {
  const std::vector<std::string> all = texts(scene);
  return std::find(all.begin(), all.end(), shown) != all.end();
}

// The filled cards of the chrome surface colour at the card radius, in drawing order.
std::vector<Rect> card_rects(const kesp_ui::Scene& scene, const kesp_ui::Theme& theme) {
  std::vector<Rect> out;
  for (const auto& c : scene.commands()) {
    const auto* fill = std::get_if<draw::Fill>(&c);
    if (fill && fill->shape.radius == theme.card_radius && fill->color == theme.colors.surface) {
      out.push_back(fill->shape.rect);
    }
  }
  return out;
}

// Square accent fills inside `area`: the bars of a column chart.
std::vector<Rect> bars_in(const kesp_ui::Scene& scene, const kesp_ui::Theme& theme, const Rect& area) {
  std::vector<Rect> out;
  for (const auto& c : scene.commands()) {
    const auto* fill = std::get_if<draw::Fill>(&c);
    const Rect r = fill ? fill->shape.rect : Rect{};
    if (fill && fill->shape.radius == 0 && fill->color == theme.colors.accent && r.x0 >= area.x0 && r.x1 <= area.x1 &&
        r.y0 >= area.y0 && r.y1 <= area.y1) {
      out.push_back(r);
    }
  }
  return out;
}

// Not limited to one plot; a caller that needs one card's lines filters them by their coordinates.
std::vector<draw::Line> accent_lines(const kesp_ui::Scene& scene, const kesp_ui::Theme& theme) {
  std::vector<draw::Line> out;
  for (const auto& c : scene.commands()) {
    if (const auto* line = std::get_if<draw::Line>(&c); line && line->color == theme.colors.accent) out.push_back(*line);
  }
  return out;
}

// Offsets from a card's top: a chart card at y 124 has its title buttons at 124 + 26 = 150 and its
// plot from 210 to 284 (124 + 86 and 124 + 160). A comment card at 124 has its buttons at 124 +
// 112 = 236.
TEST(CardRows, DefaultMetricsGiveCardsOf176And178) {
  const ChartCardRows chart = chart_card_rows(chrome_metrics());
  EXPECT_DOUBLE_EQ(chart.header, 26);
  EXPECT_DOUBLE_EQ(chart.plot_top, 86);
  EXPECT_DOUBLE_EQ(chart.plot_bottom, 160);
  EXPECT_DOUBLE_EQ(chart.height, 176);
  const CommentCardRows comment = comment_card_rows(chrome_metrics());
  EXPECT_DOUBLE_EQ(comment.body, 48);
  EXPECT_DOUBLE_EQ(comment.reply, 84);
  EXPECT_DOUBLE_EQ(comment.buttons, 112);
  EXPECT_DOUBLE_EQ(comment.height, 178);
}

// Ranges are inclusive and read row by row: {8, 2, 9, 4} covers columns 8 to 9 and rows 2 to 4,
// giving 28, 29, 38, 39, 48, 49. From 100 numbers only the first 48 (0 to 47) are kept.
TEST(ChartValues, FiniteNumbersInReadingOrderAtMost48) {
  std::vector<formula::CellValues::Entry> many;
  for (std::uint32_t row = 0; row < 10; ++row) {
    for (std::uint32_t col = 0; col < 10; ++col) many.push_back({{col, row}, double(row * 10 + col)});
  }
  std::vector<double> first48;
  for (int i = 0; i < 48; ++i) first48.push_back(i);
  struct Case {
    const char* what;
    std::vector<formula::CellValues::Entry> cells;
    model::CellRange range;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"100 numbers", many, {0, 0, 9, 9}, first48},
      {"columns outside the range are skipped",
       many,
       {8, 2, 9, 4},
       {28, 29, 38, 39, 48, 49}},
      {"text, booleans, errors and non-finite numbers are no numbers",
       {{{0, 0}, 1.0},
        {{1, 0}, kInf},
        {{2, 0}, std::string("x")},
        {{0, 1}, kNaN},
        {{1, 1}, true},
        {{2, 1}, -kInf},
        {{0, 2}, model::FormulaError::DivZero},
        {{1, 2}, 5.0}},
       {0, 0, 2, 2},
       {1, 5}},
      {"a range with no cells", many, {20, 20, 30, 30}, {}},
  };
  for (const Case& c : cases) {
    // The entries are wrapped in a CellValues so that chart_values receives them as a span, as it
    // does from the workbook.
    const formula::CellValues values(c.cells);
    EXPECT_EQ(chart_values(std::span(values.begin(), values.end()), c.range), c.expected) << c.what;
  }
}

// The cards are 176 pixels tall with a 12-pixel gap, a pitch of 188, so card k ends at 300 + 188k.
// The grid ends 38 pixels above the window's bottom: at 800 that is 762, which holds cards ending
// at 300, 488 and 676 but not the fourth at 864. At 700 (662) two cards fit, and at 522 (484) one.
// Each shown card adds three buttons.
TEST_F(Cards, ChartCardsStackAtTheTopRightWhileTheyFitAboveTheGridBottom) {
  std::vector<std::string> ids;
  for (const char* title : {"One", "Two", "Three", "Four"}) ids.push_back(add_chart(title, false, {1, 1, 3, 3}));
  struct Case {
    double height;
    std::size_t cards;
  };
  // Grid bottoms 762, 662 and 484 (a 400-pixel grid); cards end at 300, 488 and 676.
  for (const Case c : {Case{800, 3}, Case{700, 2}, Case{522, 1}}) {
    SCOPED_TRACE(c.height);
    lay_out(1280, c.height);
    const kesp_ui::Scene scene = frame();
    std::vector<Rect> expected;
    for (std::size_t k = 0; k < c.cards; ++k) expected.push_back({952, 124 + 188.0 * k, 1252, 300 + 188.0 * k});
    EXPECT_EQ(card_rects(scene, theme), expected);
    EXPECT_EQ(app.chrome.card_buttons.size(), 3 * c.cards);
  }
  // The first card's title and buttons: three equal slots of the inner width in the row 150..194.
  lay_out(1280, 800);
  frame();
  const auto chart = app.workbook.derived.charts.front();
  EXPECT_EQ(std::vector<CardButton>(app.chrome.card_buttons.begin(), app.chrome.card_buttons.begin() + 3),
            (std::vector<CardButton>{{{964, 150, 1056, 194}, card::OpenRange{1, 1}},
                                     {{1056, 150, 1148, 194}, card::EditChart{chart.id}},
                                     {{1148, 150, 1240, 194}, card::DeleteChart{chart.id}}}));
}

// With two numbers each gets a 138-pixel slot, and each bar is inset 2 pixels from its slot's
// sides: 966 to 1100 and 1104 to 1238. The largest value fills the plot's full 74 pixels, and the
// text cell gets no slot. A line of n numbers is drawn as n - 1 segments; with no numbers at all,
// the prompt text is drawn instead.
TEST_F(Cards, PlotsColumnsAndLinesOfTheFiniteNumbers) {
  // The first card's plot spans x 964..1240 and y 210..284.
  const Rect plot{964, 210, 1240, 284};
  struct Case {
    const char* what;
    std::vector<grid::PendingEdit> cells;
    bool line;
    model::CellRange range;
    std::vector<Rect> bars;
    std::size_t lines;
    bool no_numbers;
  };
  const Case cases[] = {
      {"1, 5 and a text: the bar of 1 is 2 pixels, the bar of 5 fills the plot",
       {{"1", 0, 0}, {"5", 1, 0}, {"x", 2, 0}},
       false,
       {0, 0, 2, 0},
       {{966, 282, 1100, 284}, {1104, 210, 1238, 284}},
       0,
       false},
      {"no numbers", {{"x", 0, 0}}, false, {0, 0, 2, 0}, {}, 0, true},
      {"a line of one number draws nothing", {{"3", 0, 0}}, true, {0, 0, 2, 0}, {}, 0, false},
      {"a line of three numbers joins them", {{"1", 0, 0}, {"2", 1, 0}, {"3", 2, 0}}, true, {0, 0, 2, 0}, {}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_sheet(c.cells);
    add_chart("Plot", c.line, c.range);
    const kesp_ui::Scene scene = frame();
    EXPECT_EQ(bars_in(scene, theme, plot), c.bars);
    EXPECT_EQ(accent_lines(scene, theme).size(), c.lines);
    EXPECT_EQ(has_text(scene, "Select numeric cells to plot"), c.no_numbers);
  }
}

// 1E308*10 overflows to infinity, and infinity minus infinity is NaN. With both skipped, the bars
// are the same as for plain 1 and 5. The loop then checks that no fill anywhere in the scene
// received a non-finite coordinate.
TEST_F(Cards, ValuesThatAreNotFiniteAreLeftOutOfThePlot) {
  // Overflowing results: an infinity and, from two of them, not a number.
  fresh_sheet({{"1", 0, 0}, {"=1E308*10", 1, 0}, {"=1E308*10-1E308*10", 2, 0}, {"5", 3, 0}});
  add_chart("Bars", false, {0, 0, 3, 0});
  const kesp_ui::Scene scene = frame();
  EXPECT_EQ(bars_in(scene, theme, {964, 210, 1240, 284}),
            (std::vector<Rect>{{966, 282, 1100, 284}, {1104, 210, 1238, 284}}));
  for (const auto& c : scene.commands()) {
    if (const auto* fill = std::get_if<draw::Fill>(&c)) {
      const Rect& r = fill->shape.rect;
      EXPECT_TRUE(std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1));
    }
  }
}

// The comment card spans x 68 to 378, inset to 80 to 366 (286 pixels), which splits into four
// 71.5-pixel buttons at 80, 151.5, 223, 294.5 and 366. The reply line's button spans the whole
// inner width in the row above and always flips the current resolution. A one-cell anchor is shown
// as "B2" and a range as "B2:C3".
TEST_F(Cards, CommentCardShowsAnchorAuthorRepliesAndResolution) {
  struct Case {
    model::CellRange anchor;
    bool resolved;
    std::size_t replies;
    std::string header;
    std::string reply_line;
  };
  const Case cases[] = {
      {{1, 1, 2, 2}, true, 1, "B2:C3 \u00b7 Ann \u00b7 Resolved", "1 reply \u00b7 Reopen"},
      {{1, 1, 1, 1}, false, 0, "B2 \u00b7 Ann", "0 replies \u00b7 Resolve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    fresh_sheet({});
    const std::string id = add_comment(c.anchor, c.resolved, c.replies);
    const kesp_ui::Scene scene = frame();
    EXPECT_EQ(card_rects(scene, theme), (std::vector<Rect>{{68, 124, 378, 302}}));
    EXPECT_TRUE(has_text(scene, c.header));
    EXPECT_TRUE(has_text(scene, "Rent?"));
    EXPECT_TRUE(has_text(scene, c.reply_line));
    // Four labelled buttons in the row 236..280, then the reply line's.
    EXPECT_EQ(app.chrome.card_buttons,
              (std::vector<CardButton>{{{80, 236, 151.5, 280}, card::Reply{id}},
                                       {{151.5, 236, 223, 280}, card::EditComment{id}},
                                       {{223, 236, 294.5, 280}, card::OpenRange{1, 1}},
                                       {{294.5, 236, 366, 280}, card::DeleteComment{id}},
                                       {{80, 192, 366, 236}, card::SetResolved{id, !c.resolved}}}));
  }
}

// (200, 220) lies in the reply line's button (x 80 to 366, y 192 to 236), which for an open
// comment sets it resolved. The checks cover the status, the stored comment and the refreshed
// derived copy.
TEST_F(Cards, PressingTheReplyLineResolvesTheComment) {
  const std::string id = add_comment({1, 1, 4, 1}, false, 0);
  frame();
  EXPECT_TRUE(press({200, 220}));
  EXPECT_EQ(app.status.text, "Resolved comment");
  const auto comments = doc::read_sheet_comments(doc(), sheet());
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_TRUE(comments.front().resolved);
  ASSERT_EQ(app.workbook.derived.comments.size(), 1u);
  EXPECT_TRUE(app.workbook.derived.comments.front().resolved) << "refreshed";
  // The next frame's reply line reopens it.
  frame();
  EXPECT_EQ(app.chrome.card_buttons.back().action, CardAction(card::SetResolved{id, false}));
}

// The chart's initial text is "title | type | range": {1, 1, 4, 6} is columns B to E and rows 2 to
// 7, hence B2:E7. A comment's initial text is its body. The palette is closed before each case, so
// is_open reflects only that case's activation.
TEST_F(Cards, EditPromptsStartWithTheCurrentValues) {
  const std::string chart = add_chart("Spend", true, {1, 1, 4, 6});
  const std::string comment = add_comment({1, 1, 1, 1}, false, 0);
  struct Case {
    std::string id;
    std::string initial;
    std::string status;
  };
  const Case cases[] = {
      {"sheets.annotation:chart:" + chart + ":edit", "Spend | line | B2:E7", "Edit chart: title | type | source range"},
      {"sheets.annotation:comment:" + comment + ":edit", "Rent?", "Editing comment"},
  };
  // An address the workbook offers no edit for opens nothing.
  EXPECT_FALSE(open_resource_edit_prompt(app.chrome, app.workbook, app.view, doc(), "sheets.chart:" + sheet_id() + ":gone", "x"));
  EXPECT_FALSE(app.chrome.palette.widget.is_open());
  for (const Case& c : cases) {
    app.chrome.palette.widget.close();
    EXPECT_TRUE(activate(c.id)) << c.id;
    ASSERT_TRUE(app.chrome.palette.widget.is_open()) << c.id;
    ASSERT_NE(app.chrome.palette.widget.prompt_entry(), nullptr) << c.id;
    EXPECT_EQ(app.chrome.palette.widget.prompt_entry()->id.ends_with("#edit"), true) << app.chrome.palette.widget.prompt_entry()->id;
    EXPECT_EQ(app.chrome.palette.widget.filter_text(), c.initial);
    EXPECT_EQ(app.status.text, c.status);
  }
}

// The ids still resolve through the derived lists, so activation is handled, but the edit looks
// the chart or comment up in the document, reports that it is gone and opens no prompt.
TEST_F(Cards, EditingAChartOrCommentDeletedMeanwhileSaysSo) {
  const std::string chart = add_chart("Spend", false, {1, 1, 4, 6});
  const std::string comment = add_comment({1, 1, 1, 1}, false, 0);
  // Deleted behind the window's back: the derived state still lists both.
  ASSERT_TRUE(doc::delete_chart(doc(), sheet(), chart));
  ASSERT_TRUE(doc::delete_comment(doc(), sheet(), comment));
  EXPECT_TRUE(activate("sheets.annotation:chart:" + chart + ":edit"));
  EXPECT_EQ(app.status.text, "Chart no longer exists");
  EXPECT_FALSE(app.chrome.palette.widget.is_open());
  EXPECT_TRUE(activate("sheets.annotation:comment:" + comment + ":edit"));
  EXPECT_EQ(app.status.text, "Comment no longer exists");
  EXPECT_FALSE(app.chrome.palette.widget.is_open());
}

// Each annotation becomes an Article whose children are its verb buttons; all charts come first,
// then all comments. The chart is not a line chart, so its current value says "column". Each
// numeric id is access_numeric_id of the string id.
TEST_F(Cards, AnnotationNodesListEveryChartThenEveryComment) {
  const std::string chart = add_chart("Spend", false, {1, 1, 4, 6});
  const std::string comment = add_comment({1, 1, 2, 1}, true, 2);
  const std::vector<AccessNode> nodes = annotation_nodes(app.workbook);
  ASSERT_EQ(nodes.size(), 2u);
  struct Expected {
    std::string label, description, id;
    std::optional<std::string> value;
  };
  const std::string chart_id = "sheets.annotation:chart:" + chart;
  const std::string comment_id = "sheets.annotation:comment:" + comment;
  const std::vector<std::vector<Expected>> expected{
      {{"Spend chart", "B2:E7; open, edit, or delete from the chart card", chart_id, {}},
       {"Open chart range", "", chart_id + ":open", {}},
       {"Edit chart", "Current value: Spend | column | B2:E7", chart_id + ":edit", {}},
       {"Delete chart", "", chart_id + ":delete", {}}},
      {{"Comment by Ann", "Rent?; 2 replies; resolved", comment_id, {}},
       {"Reply to comment", "", comment_id + ":reply", {}},
       {"Edit comment", "", comment_id + ":edit", "Rent?"},
       {"Open comment anchor", "", comment_id + ":open", {}},
       {"Delete comment", "", comment_id + ":delete", {}},
       {"Reopen comment", "", comment_id + ":toggle", {}}},
  };
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    std::vector<const AccessNode*> listed{&nodes[n]};
    for (const AccessNode& child : nodes[n].children) listed.push_back(&child);
    ASSERT_EQ(listed.size(), expected[n].size()) << n;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const AccessNode& node = *listed[i];
      const Expected& e = expected[n][i];
      EXPECT_EQ(node.role, i == 0 ? kesp_ui::a11y::Role::Article : kesp_ui::a11y::Role::Button) << e.id;
      EXPECT_EQ(node.label, e.label) << e.id;
      EXPECT_EQ(node.description, e.description) << e.id;
      EXPECT_EQ(node.value, e.value) << e.id;
      EXPECT_EQ(node.id, e.id);
      EXPECT_EQ(node.numeric_id, access_numeric_id(e.id)) << e.id;
    }
  }
}

// Declined ids: a verb that charts do not offer (reply), an extra segment, a bare annotation id,
// an unknown chart and an unknown annotation kind. c + ":open" selects the chart range's top-left
// corner, {2, 3} = C4. Each accepted verb changes the workbook, so the toggles alternate and the
// deletes come last. Only Activate is honoured; Focus is declined for every id.
TEST_F(Cards, CardVerbsCarryOutTheirActionsAndOtherIdsDecline) {
  const std::string chart = add_chart("Spend", false, {2, 3, 4, 6});
  const std::string comment = add_comment({1, 1, 2, 1}, false, 0);
  const std::string c = "sheets.annotation:chart:" + chart;
  const std::string m = "sheets.annotation:comment:" + comment;
  struct Case {
    std::string id;
    bool handled;
    std::string status;
  };
  // In order: each row sees what the rows before it did.
  const Case cases[] = {
      {c + ":reply", false, ""},
      {m + ":open:x", false, ""},
      {c, false, ""},
      {"sheets.annotation:chart:nope:open", false, ""},
      {"sheets.annotation:sheet:" + chart + ":open", false, ""},
      {c + ":open", true, "Opened C4"},
      {m + ":open", true, "Opened B2"},
      {m + ":reply", true, "Replied to comment"},
      {m + ":toggle", true, "Resolved comment"},
      {m + ":toggle", true, "Reopened comment"},
      {c + ":delete", true, "Deleted chart"},
      {m + ":delete", true, "Deleted comment"},
  };
  for (const Case& row : cases) {
    app.status.text = "";
    EXPECT_EQ(activate(row.id), row.handled) << row.id;
    EXPECT_EQ(app.status.text, row.status) << row.id;
    EXPECT_FALSE(app.activate_access_id(row.id, ActionKind::Focus, state)) << "focus is not a card action";
  }
  EXPECT_TRUE(app.workbook.derived.charts.empty());
  EXPECT_TRUE(app.workbook.derived.comments.empty());
}

// The anchor {3, 4, 5, 6} begins at D5. The five buttons are the four labelled ones and the reply
// line. (100, 250) falls in the first slot, 80 to 151.5 in the row 236 to 280, which is Reply;
// (250, 250) falls in the third, 223 to 294.5, which is Open.
TEST_F(Cards, ARepliedCommentCountsItsReplyAndOpenSelectsTheAnchor) {
  const std::string comment = add_comment({3, 4, 5, 6}, false, 0);
  frame();
  ASSERT_EQ(app.chrome.card_buttons.size(), 5u);
  // Reply, then Open.
  EXPECT_TRUE(press({100, 250}));
  EXPECT_EQ(app.status.text, "Replied to comment");
  ASSERT_EQ(app.workbook.derived.comments.front().replies.size(), 1u);
  EXPECT_EQ(app.workbook.derived.comments.front().replies.front().author, "You");
  EXPECT_EQ(app.workbook.derived.comments.front().replies.front().body, "Thanks \u2014 noted.");
  EXPECT_TRUE(has_text(frame(), "1 reply \u00b7 Resolve"));
  EXPECT_TRUE(press({250, 250}));
  EXPECT_EQ(grid::selection_label(app.view), "D5");
  EXPECT_EQ(app.status.text, "Opened D5");
}

// The screenshot set-up "charts" (and "comments", the same): two chart cards over the budget and the
// resolved thread, drawn as the picture shows them.
TEST_F(Cards, ChartsScenarioDrawsBothChartsAndTheResolvedThread) {
  // A separate app in screenshot mode, given one tick before the scenario runs, then laid out and
  // drawn at 1280 x 800 without the fixture's state. The second chart card sits one pitch of 188
  // lower, so its plot spans y 398 to 472. "Open", "Edit" and "Delete" appear once on each of the
  // three cards. The 11 buttons are 3 + 3 for the chart cards and 5 for the comment card. B2:D7 is
  // 3 columns by 6 rows, 18 numbers, joined by 17 segments.
  for (const char* name : {"charts", "comments"}) {
    SCOPED_TRACE(name);
    SheetsApp shot = new_app_state();
    shot.workbook.persistence->screenshot_mode = true;
    kesp_ui::State shot_state;
    run_tick(shot, shot_state.document, now);
    shot_scenario(std::string(name))(shot, shot_state);
    kesp_ui::widget::layout::LayoutTree tree;
    kesp_ui::LayoutCtx ctx{tree, tree.root(), theme};
    const auto leaf = shot.build_layout(ctx);
    ASSERT_TRUE(kesp_ui::widget::layout::compute_widget_layout(tree, 1280, 800));
    shot.apply_layout(tree.layout(leaf), {0, 0});
    kesp_ui::Scene scene;
    kesp_ui::DrawCtx draw{kesp_ui::PermissionContext::permissive(), now};
    shot.draw_window(scene, kesp_ui::Affine::identity(), text, theme, draw);

    EXPECT_EQ(shot.status.text, "2 charts and 1 resolved comment thread added");
    EXPECT_EQ(card_rects(scene, theme),
              (std::vector<Rect>{{952, 124, 1252, 300}, {952, 312, 1252, 488}, {68, 124, 378, 302}}));
    for (const char* shown : {"Quarterly spend", "Monthly trend", "B2:E2 \u00b7 Maya \u00b7 Resolved",
                              "1 reply \u00b7 Reopen", "Reply"}) {
      EXPECT_TRUE(has_text(scene, shown)) << shown;
    }
    const std::vector<std::string> all = texts(scene);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Open"), 3);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Edit"), 3);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Delete"), 3);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& t) { return t.starts_with("Check the rent"); }));
    EXPECT_FALSE(has_text(scene, "Select numeric cells to plot"));
    // B2:E7 holds 24 numbers; the line over B2:D7 joins 18.
    EXPECT_EQ(bars_in(scene, theme, {964, 210, 1240, 284}).size(), 24u);
    std::size_t lines = 0;
    for (const draw::Line& line : accent_lines(scene, theme)) {
      lines += line.from.y >= 398 && line.to.y <= 472 && line.from.x >= 964 && line.to.x <= 1240;
    }
    EXPECT_EQ(lines, 17u);
    EXPECT_EQ(shot.chrome.card_buttons.size(), 11u);
  }
}

}  // namespace
}  // namespace sheets::app
