/*
 * Exercises the AutoSum, format, sheet-tab and rename commands on the fixture's sample workbook.
 * Each command is called directly and its result passed to app.show, so its status text can be
 * checked. The MenuCommands fixture writes raw inputs through record_action, reads the last
 * action's payload, sends events at a chosen scale factor and looks up a cell's format in the
 * view. The tests check the document after each command, the active sheet and selection, and that
 * refused actions surface the framework's message.
 */
#include "app/menu_commands.h"

#include <gtest/gtest.h>

#include "actions/refusals.h"
#include "app/chrome/window_layout.h"
#include "app/workbook/commands.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "app_fixture.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "grid/cell_editor.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

using actions::SheetsAction;
using kesp_ui::KeyEvent;
using kesp_ui::NamedKey;
using model::NumberFormat;
using model::NumberFormatKind;
using testing::AppFixture;

class MenuCommands : public AppFixture {
 protected:
  // Raw inputs written as they stand, without reading them as typed input.
  void put(std::uint32_t col, std::uint32_t row, std::string raw) {
    const std::string id = sheet_id_at(doc(), app.workbook.derived.active_sheet);
    ASSERT_TRUE(record_action(
        app.workbook, doc(),
        SheetsAction::set_cells(app.workbook.derived.active_sheet, id, {{std::move(raw), col, row, {}}})));
  }
  std::string last_payload() const {
    return app.workbook.dispatch.last_action ? std::string(app.workbook.dispatch.last_action->payload_text())
                                             : std::string();
  }
  // The scale parameter lets the rename test send its events at scale factor 2.
  bool send(const kesp_ui::Event& event, double scale = 1.0) {
    kesp_ui::EventCtx ctx;
    ctx.scale_factor = scale;
    app.handle_event(state, event, ctx);
    return ctx.handled;
  }
  // Returns nothing when the view holds no format entry for the cell, which is different from a
  // stored default format.
  std::optional<NumberFormat> format_at(std::uint32_t col, std::uint32_t row) const {
    const NumberFormat* found = app.view.data.find_format({col, row});
    return found == nullptr ? std::nullopt : std::optional(*found);
  }
};

TEST_F(MenuCommands, AutoSumAddsTheRunAbove) {
  constexpr std::uint32_t k = 10;  // column K, empty in the sample workbook
  struct Case {
    const char* what;
    std::vector<std::string> above;  // rows 1, 2, ... of column K; AutoSum runs on the row below
    std::string status;
  };
  // AutoSum walks up from the active row while the cells read as numbers or formulas. Blanks
  // around a number still count, and the first text ends the run, so 1, " 2 ", x, 4 sums only K4.
  // An empty or boolean cell directly above gives no run at all.
  const Case cases[] = {
      {"the first row", {}, "Nothing above to sum"},
      {"numbers, blanks around one, a formula", {"1", " 2 ", "=A3", "4"}, "Inserted =SUM(K1:K4)"},
      {"a text ends the run", {"1", " 2 ", "x", "4"}, "Inserted =SUM(K4:K4)"},
      {"an empty cell directly above", {"5", ""}, "No numeric run above"},
      {"a boolean directly above", {"TRUE"}, "No numeric run above"},
      {"the words and exponents of the decimal grammar",
       {"nan", "-INF", "infinity", "1e3", ".5"},
       "Inserted =SUM(K1:K5)"},
      {"grouping and hexadecimal are texts", {"1,000", "0x10", "3"}, "Inserted =SUM(K3:K3)"},
  };
  for (const Case& c : cases) {
    // The longest case uses rows 0 to 5, so clearing those six rows removes everything an earlier
    // case left behind.
    for (std::uint32_t row = 0; row < 6; ++row) put(k, row, "");
    const auto active = static_cast<std::uint32_t>(c.above.size());
    for (std::uint32_t row = 0; row < active; ++row) put(k, row, c.above[row]);
    put(k, active, "99");  // replaced, never read
    // The refresh lets the view read the new inputs before AutoSum inspects them.
    refresh_after_change(app.workbook_scope(), doc());
    // The active cell is the row just below the run.
    grid::set_grid_extent(app.view, k, active);
    app.show(autosum(app, doc()));
    EXPECT_EQ(app.status.text, c.status) << c.what;
    // Cutting the first nine characters ("Inserted ") leaves the formula; when nothing was
    // inserted, the 99 must still be there.
    const std::string expected = c.status.starts_with("Inserted ") ? c.status.substr(9) : "99";
    EXPECT_EQ(doc::read_cell_input(doc(), 0, k, active), expected) << c.what;
  }
}

TEST_F(MenuCommands, FormatCommandsCoverTheSelection) {
  // An open edit is committed first, then formatted with the rest.
  grid::select_range(app.view, 7, 0, 9, 2);
  grid::open_editor(app.view, "77");
  app.show(run_menu_command(app, doc(), {3, 0}));
  EXPECT_EQ(app.status.text, "Applied Percent to H1:J3");
  // The open edit was committed into J3 before the format was applied.
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 9, 2), "77");
  EXPECT_NE(last_payload().find("SetFormats"), std::string::npos) << last_payload();
  for (std::uint32_t col = 7; col <= 9; ++col) {
    for (std::uint32_t row = 0; row <= 2; ++row)
      EXPECT_EQ(format_at(col, row), NumberFormat::of(NumberFormatKind::Percent));
  }
  app.show(run_menu_command(app, doc(), {2, 1}));
  EXPECT_EQ(app.status.text, "Applied Currency (EUR) to H1:J3");
  EXPECT_EQ(format_at(8, 1), NumberFormat::of(model::Currency::EUR));

  // This edit stays uncommitted, because clearing a format does not commit the editor.
  grid::open_editor(app.view, "not committed");
  app.show(run_menu_command(app, doc(), {kClearFormatCommand, 0}));
  EXPECT_EQ(app.status.text, "Cleared format on H1:J3");
  EXPECT_EQ(format_at(8, 1).value_or(NumberFormat{}), NumberFormat{});
  EXPECT_TRUE(app.view.editor) << "clearing leaves the edit open";
  // Cancelling here keeps the later command from committing "not committed".
  grid::cancel_editor(app.view);

  // A refused action shows the framework's message instead of the success text.
  grid::select_range(app.view, 7, 0, 7, 20'000);
  app.show(run_menu_command(app, doc(), {1, 0}));
  // Only containment is checked, because the status may add text around the refusal.
  EXPECT_NE(app.status.text.find(actions::refusal::kTooManyCells), std::string::npos) << app.status.text;
}

TEST_F(MenuCommands, TabCommandsKeepTheOrderAndTheActiveSheet) {
  auto names = [&] { return doc::sheet_names(doc()); };
  using Names = std::vector<std::string>;
  // The two ids let the insert's payload be searched for both neighbours of the new sheet.
  const std::string budget = sheet_id_at(doc(), 0);
  const std::string sales = sheet_id_at(doc(), 1);

  // Insert after Budget, with an edit open on Budget: the edit stays on Budget.
  grid::set_grid_extent(app.view, 7, 0);
  grid::open_editor(app.view, "kept");
  // The edit open on H1 of Budget is committed there first. The new Sheet3 is then placed at index
  // 1 and becomes the active sheet.
  app.show(run_tab_command(app, doc(), 0, {TabCommand::InsertSheet, 0}));
  EXPECT_EQ(names(), (Names{"Budget", "Sheet3", "Sales"}));
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 7, 0), "kept");
  EXPECT_EQ(app.workbook.derived.active_sheet, 1u);
  EXPECT_EQ(app.status.text, "Inserted sheet");
  EXPECT_NE(last_payload().find(sales), std::string::npos) << "stands before Sales";
  EXPECT_NE(last_payload().find(budget), std::string::npos) << "after Budget";

  app.status.text = "unchanged";
  // Moving the first sheet left or the last sheet right changes nothing and shows nothing, so the
  // status keeps its marker text.
  app.show(run_tab_command(app, doc(), 0, {TabCommand::MoveLeft, 0}));
  app.show(run_tab_command(app, doc(), 2, {TabCommand::MoveRight, 0}));
  EXPECT_EQ(names(), (Names{"Budget", "Sheet3", "Sales"}));
  EXPECT_EQ(app.status.text, "unchanged") << "the ends do nothing";

  app.show(run_tab_command(app, doc(), 0, {TabCommand::MoveRight, 0}));
  EXPECT_EQ(names(), (Names{"Sheet3", "Budget", "Sales"}));
  EXPECT_EQ(app.workbook.derived.active_sheet, 1u);
  EXPECT_EQ(app.status.text, "Moved sheet right");
  app.show(run_tab_command(app, doc(), 2, {TabCommand::MoveLeft, 0}));
  EXPECT_EQ(names(), (Names{"Sheet3", "Sales", "Budget"}));
  EXPECT_EQ(app.status.text, "Moved sheet left");

  // Duplicating Sales, at index 1, inserts the copy at index 2 and activates it.
  app.show(run_tab_command(app, doc(), 1, {TabCommand::Duplicate, 0}));
  EXPECT_EQ(names().size(), 4u);
  EXPECT_EQ(app.workbook.derived.active_sheet, 2u);
  EXPECT_EQ(app.status.text, "Duplicated sheet");

  // Deleting left of the active sheet keeps the same sheet active; deleting the active last sheet
  // activates the new last one.
  app.show(select_sheet(app.workbook_scope(), doc(), 3));
  // Deleting index 0 shifts Budget to index 2, and it stays active.
  app.show(run_tab_command(app, doc(), 0, {TabCommand::Delete, 0}));
  EXPECT_EQ(app.workbook.derived.sheet_names[app.workbook.derived.active_sheet], "Budget");
  EXPECT_EQ(app.status.text, "Deleted sheet");
  // Deleting index 2, the active last sheet, leaves two sheets, and the new last one, index 1,
  // becomes active.
  app.show(run_tab_command(app, doc(), 2, {TabCommand::Delete, 0}));
  EXPECT_EQ(names().size(), 2u);
  EXPECT_EQ(app.workbook.derived.active_sheet, 1u);
  app.show(run_tab_command(app, doc(), 0, {TabCommand::Delete, 0}));
  // The second delete would remove the only sheet left, so it is refused with a status and the
  // count stays at 1.
  app.show(run_tab_command(app, doc(), 0, {TabCommand::Delete, 0}));
  EXPECT_EQ(names().size(), 1u);
  EXPECT_EQ(app.status.text, "A workbook keeps at least one sheet");
  EXPECT_EQ(grid::selection_label(app.view), "A1");
}

TEST_F(MenuCommands, SheetNeighboursLeaveOutTheExcludedSheet) {
  // Each entry's first field is what comes back; the results below are read from this list of a, b
  // and c.
  app.workbook.derived.search_entries = {{"a", "A", {}}, {"b", "B", {}}, {"c", "C", {}}};
  using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;
  struct Case {
    std::uint64_t target;
    std::optional<std::uint64_t> exclude;
    Pair expected;
  };
  const Case cases[] = {
      {0, std::nullopt, {"a", std::nullopt}},
      {1, std::nullopt, {"b", "a"}},
      {3, std::nullopt, {std::nullopt, "c"}},
      {0, 0, {"b", std::nullopt}},
      {1, 0, {"c", "b"}},
      {2, 1, {std::nullopt, "c"}},
      {4, std::nullopt, {std::nullopt, std::nullopt}},
  };
  // Returns the entry at target and the entry before it, after the excluded index is removed. For
  // example, excluding 0 leaves b, c, so target 1 gives c and b; targets past the end give
  // nothing.
  for (const Case& c : cases) EXPECT_EQ(sheet_neighbours(app, c.target, c.exclude), c.expected) << c.target;
}

TEST_F(MenuCommands, RenameEditorTakesEveryEventUntilItEnds) {
  struct Case {
    const char* what;
    std::vector<kesp_ui::Event> typed;  // after "Rename"; the editor starts with "Sales" selected
    std::string name;
    std::string status;
  };
  KeyEvent space = KeyEvent::press(NamedKey::Space);
  space.text = " ";
  // The primary press at (1200, 400) falls outside the rename box.
  const kesp_ui::PointerEvent outside{
      kesp_ui::PointerEvent::Kind::Press, kesp_ui::PointerButton::Primary, 1200, 400, {}};
  // Blanks are trimmed, so " Q3 " becomes Q3. A name that is only blanks, or the unchanged name,
  // renames nothing and leaves the status alone. Escape discards the typed text, and a press
  // outside confirms it.
  const Case cases[] = {
      {"typed and confirmed, trimmed",
       {space, KeyEvent::press("Q"), KeyEvent::press("3"), space, KeyEvent::press(NamedKey::Enter)},
       "Q3",
       "Renamed sheet to Q3"},
      {"only blanks", {space, KeyEvent::press(NamedKey::Enter)}, "Sales", "unchanged"},
      {"the same name", {KeyEvent::press(NamedKey::Enter)}, "Sales", "unchanged"},
      {"cancelled", {KeyEvent::press("Z"), KeyEvent::press(NamedKey::Escape)}, "Sales", "unchanged"},
      {"a press outside confirms", {KeyEvent::press("W"), outside}, "W", "Renamed sheet to W"},
  };
  for (const Case& c : cases) {
    // Each case first names sheet 1 "Sales" again, because earlier cases rename it.
    ASSERT_TRUE(record_action(app.workbook, doc(), SheetsAction::rename_sheet(1, sheet_id_at(doc(), 1), "Sales")));
    refresh_after_change(app.workbook_scope(), doc());
    app.status.text = "unchanged";
    app.show(run_tab_command(app, doc(), 1, {TabCommand::Rename, 0}));
    ASSERT_TRUE(app.chrome.overlays.rename);
    EXPECT_EQ(app.chrome.overlays.rename->id(), "sheet_tab_rename");
    EXPECT_EQ(app.chrome.overlays.rename->text(), "Sales");
    // The rename box is placed where the layout puts the rename rectangle for tab 1.
    EXPECT_EQ(app.chrome.layout.rename_rect, rename_rect(app.chrome.layout, app.chrome.metrics, 1));
    // Every event, the outside press included, must be handled by the rename editor while it is
    // open.
    for (const kesp_ui::Event& event : c.typed) EXPECT_TRUE(send(event, 2.0)) << c.what;
    EXPECT_FALSE(app.chrome.overlays.rename) << c.what;
    EXPECT_EQ(doc::sheet_names(doc())[1], c.name) << c.what;
    EXPECT_EQ(app.status.text, c.status) << c.what;
    // Ending the rename must not leave a cell editor open.
    EXPECT_FALSE(app.view.editor) << c.what;
  }
}

}  // namespace
}  // namespace sheets::app
