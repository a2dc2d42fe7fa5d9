/*
 * Tests the workbook commands that turn typed edits, sheet additions and sheet switches into
 * recorded actions, then refresh the view and status line. Each test starts from the AppFixture
 * sample workbook, whose sheets are Budget and Sales. It passes app.workbook_scope() and doc() to
 * a command and hands the result to app.show. It then checks the document heads, the stored cell
 * input, the last recorded payload and the view. Equal heads before and after a command show that
 * nothing was recorded.
 */
#include "app/workbook/commands.h"

#include <gtest/gtest.h>

#include "actions/typed_dispatch.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "app_fixture.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "grid/selection.h"
#include "model/typed_input.h"

namespace sheets::app {
namespace {

using model::CellRef;
using model::NumberFormat;
using testing::AppFixture;

// The last action recorded, read back from its JSON form.
std::string last_payload(const SheetsApp& app) {
  // Empty when no action has been recorded, so the find() checks below fail plainly instead of
  // reading through an empty pointer.
  return app.workbook.dispatch.last_action ? std::string(app.workbook.dispatch.last_action->payload_text())
                                           : std::string();
}

TEST_F(AppFixture, CommitsTypedInputAsOneAction) {
  struct Case {
    const char* what;
    std::string typed;
    std::string raw;
    std::optional<NumberFormat> format;
  };
  // The percent and currency inputs take their expected raw text from parse_typed_input under USD,
  // so the test follows the parser's stored form; a plain number stores itself and carries no
  // format.
  const Case cases[] = {
      {"percent", "12%", model::parse_typed_input("12%", model::Currency::USD).raw,
       NumberFormat::of(model::NumberFormatKind::Percent)},
      {"plain number: implied General is no format", "42", "42", std::nullopt},
      {"currency", "\u20ac5", model::parse_typed_input("\u20ac5", model::Currency::USD).raw,
       NumberFormat::of(model::Currency::EUR)},
  };
  for (const Case& c : cases) {
    // Taken anew for each case: every commit, even one that writes the same text again, must add a
    // change.
    const crdt::Heads before = doc().heads();
    // An edit is text, column, row, so (1, 1) is B2 on the active sheet 0.
    app.show(commit_cell_edits(app.workbook_scope(), doc(), {{c.typed, 1, 1}}));
    EXPECT_NE(doc().heads(), before) << c.what;
    EXPECT_EQ(doc::read_cell_input(doc(), 0, 1, 1), c.raw) << c.what;
    const doc::SheetSnapshot sheet = doc::read_sheet_snapshot(doc(), 0, model::Currency::USD);
    // Looked up only when a format is expected; in the no-format case the iterator may be end and
    // is never read.
    const auto format = sheet.formats.find({1, 1});
    // B2 starts as USD currency in the sample: a write without format keeps the cell's format.
    if (c.format) {
      EXPECT_EQ(format->second, *c.format) << c.what;
    } else {
      // The write sends a null format, and per the note above B2 then keeps its USD currency.
      EXPECT_NE(last_payload(app).find("\"fmt\":null"), std::string::npos) << last_payload(app);
    }
    // The view's copy of B2 matches the document, so the commit also refreshed the shown sheet.
    EXPECT_EQ(app.view.data.input({1, 1}), c.raw) << c.what;  // refreshed
  }
}

TEST_F(AppFixture, OneCommitIsOneChange) {
  // Cleared so that a payload left by the fixture cannot satisfy the checks below.
  app.workbook.dispatch.last_action.reset();
  // J1 gets 1, J2 gets 2 and B2 is cleared; column 9 is J, and rows 0 and 1 are rows 1 and 2.
  app.show(commit_cell_edits(app.workbook_scope(), doc(), {{"1", 9, 0}, {"2", 9, 1}, {"", 1, 1}}));
  // One SetCells carrying the three writes in order.
  const std::string payload = last_payload(app);
  EXPECT_NE(payload.find("SetCells"), std::string::npos) << payload;
  // Both raws sit in one payload, and the earlier position of "1" shows the writes kept their
  // order.
  EXPECT_LT(payload.find("\"raw\":\"1\""), payload.find("\"raw\":\"2\"")) << payload;
  EXPECT_NE(payload.find("\"raw\":\"\""), std::string::npos) << payload;
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 9, 1), "2");
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 1, 1), "");  // cleared
  EXPECT_TRUE(app.view.data.input({1, 1}).empty());
}

TEST_F(AppFixture, CommittingNothingRecordsAndRefreshesNothing) {
  const crdt::Heads before = doc().heads();
  // Empties the view's data, so any refresh by the empty commit would show up as values again.
  grid::show_sheet(app.view, {});
  app.show(commit_cell_edits(app.workbook_scope(), doc(), {}));
  EXPECT_EQ(doc().heads(), before);
  EXPECT_TRUE(app.view.data.values().empty());  // no refresh
}

TEST_F(AppFixture, ARefusedCommitShowsTheRefusal) {
  app.status.text = "Ready";
  const crdt::Heads before = doc().heads();
  // Column kMaxColumns lies outside the grid, so the whole commit is refused and the heads stay
  // put.
  app.show(commit_cell_edits(app.workbook_scope(), doc(), {{"1", model::kMaxColumns, 0}}));
  EXPECT_EQ(doc().heads(), before);
  EXPECT_EQ(app.status.text, "cell coordinate is outside the workbook grid");
}

TEST_F(AppFixture, AddSheetAppendsAndShowsIt) {
  // A sheet named like the next one already exists: the new one is still called Sheet4.
  ASSERT_TRUE(record_action(app.workbook, doc(), actions::SheetsAction::add_sheet("Sheet4")));
  // Updates derived.sheet_names to include the recorded sheet before add_sheet runs.
  refresh_after_change(app.workbook_scope(), doc());
  grid::set_grid_extent(app.view, 4, 4);
  app.show(add_sheet(app.workbook_scope(), doc()));
  EXPECT_EQ(app.workbook.derived.sheet_names, (std::vector<std::string>{"Budget", "Sales", "Sheet4", "Sheet4"}));
  // Index 3 is the appended fourth sheet, and the active cell goes back to A1.
  EXPECT_EQ(app.workbook.derived.active_sheet, 3u);
  EXPECT_EQ(app.view.active, (CellRef{0, 0}));
  EXPECT_EQ(app.status.text, "Added sheet");
}

TEST_F(AppFixture, AddSheetCommitsTheOpenEditorOnItsSheet) {
  // An open editor holding "typed" at J10 (column 9, row 9).
  app.view.editor = grid::CellEditor{"typed", 9, 9, {}};
  app.show(add_sheet(app.workbook_scope(), doc()));
  // The text lands on sheet 0, which was active when the editor was open, and not on the new sheet
  // at index 2.
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 9, 9), "typed");
  EXPECT_EQ(doc::read_cell_input(doc(), 2, 9, 9), "");
  EXPECT_FALSE(app.view.editor);
  EXPECT_EQ(app.workbook.derived.active_sheet, 2u);
}

TEST_F(AppFixture, SelectSheetShowsItAtA1) {
  grid::set_grid_extent(app.view, 3, 3);
  // Sample has two sheets, so index 5 is clamped to index 1, Sales.
  app.show(select_sheet(app.workbook_scope(), doc(), 5));  // past the end: the last sheet
  EXPECT_EQ(app.workbook.derived.active_sheet, 1u);
  EXPECT_EQ(app.view.active, (CellRef{0, 0}));
  EXPECT_EQ(app.status.text, "Sheet: Sales");
  // Sales' A2 input is in the view, so the chosen sheet's data was loaded.
  EXPECT_EQ(app.view.data.input({0, 1}), "North");
}

TEST_F(AppFixture, SelectSheetCommitsTheEditorOnTheSheetThatWasActive) {
  // An editor with a formula at J1 on Budget.
  app.view.editor = grid::CellEditor{"=1+1", 9, 0, {}};
  app.show(select_sheet(app.workbook_scope(), doc(), 1));
  EXPECT_EQ(doc::read_cell_input(doc(), 0, 9, 0), "=1+1");
  EXPECT_EQ(doc::read_cell_input(doc(), 1, 9, 0), "");
  EXPECT_EQ(app.status.text, "Sheet: Sales");
}

TEST_F(AppFixture, SelectSheetAfterAnUnrefreshedChangeRereadsTheSheetList) {
  // Renamed in the document without recording an action or refreshing, so derived.sheet_names
  // still says Sales.
  ASSERT_TRUE(doc::rename_sheet(doc(), 1, "Revenue"));  // changed without a refresh
  doc().commit();
  app.show(select_sheet(app.workbook_scope(), doc(), 1));
  // The status and current item show the new name, so select_sheet reads names from the document
  // and not from the derived list.
  EXPECT_EQ(app.status.text, "Sheet: Revenue");
  EXPECT_EQ(app.current_item(), "Revenue");
}

TEST_F(AppFixture, CellSnapshotAndActiveFormat) {
  // Column 4, row 1 is E2, whose raw formula, computed value and USD format come from the view's
  // data.
  const fill::CellSnapshot e2 = cell_snapshot(app.view, 4, 1);
  EXPECT_EQ(e2.raw, "=SUM(B2:D2)");
  EXPECT_EQ(e2.value, model::CellValue(3600.0));
  EXPECT_EQ(e2.format, NumberFormat::of(model::Currency::USD));
  // A cell with nothing in it yields empty raw text, an Empty value and the default format.
  const fill::CellSnapshot empty = cell_snapshot(app.view, 30, 30);
  EXPECT_EQ(empty.raw, "");
  EXPECT_EQ(empty.value, model::CellValue(model::Empty{}));
  EXPECT_EQ(empty.format, NumberFormat{});
  // The active cell in the sample carries USD currency.
  EXPECT_EQ(active_cell_format(app.workbook, app.view), NumberFormat::of(model::Currency::USD));
  // With a zero-by-zero grid extent the active format falls back to the default NumberFormat.
  grid::set_grid_extent(app.view, 0, 0);
  EXPECT_EQ(active_cell_format(app.workbook, app.view), NumberFormat{});
  // Index 1 yields Sales' resource id; index 2 is past the last sheet and yields an empty string.
  EXPECT_EQ(sheet_id_at(doc(), 1), *doc::sheet_resource_id(doc(), 1));
  EXPECT_EQ(sheet_id_at(doc(), 2), "");
}

TEST_F(AppFixture, PokeStatusPinsTheBubble) {
  // Poking with the services clock's current time pins the status, and the bubble then asks for a
  // frame.
  poke_status(app.status, app.workbook.persistence->services.now());
  EXPECT_TRUE(app.status.pinned);
  EXPECT_TRUE(app.status.bubble.needs_frame(now));
}

}  // namespace
}  // namespace sheets::app
