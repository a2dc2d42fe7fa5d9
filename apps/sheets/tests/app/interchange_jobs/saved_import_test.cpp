// A saved workbook that arrives after the live document was edited is imported through the hooks the
// application object wires at construction: the loaded sheets follow the live ones with their inputs as
// typed, so texts that would read as something else stay texts.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "actions/apply.h"
#include "actions/sheets_action.h"
#include "app/app_fixture.h"
#include "app/interchange_jobs/import_apply.h"
#include "doc/cells.h"
#include "doc/persistence.h"
#include "doc/sheet_list.h"

namespace sheets::app {
namespace {

using namespace std::chrono_literals;
using model::CellRef;
using model::NumberFormat;
using testing::TempFolder;

TEST(SavedWorkbookImport, LateLoadKeepsInputsAsTyped) {
  const doc::CellMap<std::string> typed{
      {CellRef{0, 0}, "'007"},          {CellRef{0, 1}, "'=1"},    {CellRef{0, 2}, "'true"},
      {CellRef{0, 3}, "0.00000000001"}, {CellRef{0, 4}, "=A4*2"},  {CellRef{0, 5}, "hello"},
      {CellRef{1, 0}, "21"},            {CellRef{1, 1}, "'1e3"},   {CellRef{1, 2}, "0.30000000000000004"},
  };
  crdt::Document saved;
  ASSERT_TRUE(doc::append_sheet(saved, "Saved", "saved-sheet"));
  for (const auto& [cell, raw] : typed) ASSERT_TRUE(doc::write_cell_input(saved, 0, cell.col, cell.row, raw));
  ASSERT_TRUE(doc::write_cell_format(saved, 0, 1, 0, NumberFormat::of(model::Currency::GBP)));
  saved.commit();
  const std::vector<std::uint8_t> bytes = saved.save();

  TempFolder data;
  TempFolder config;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  std::ofstream(data.path() / "workbook.crdt", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  kesp_ui::State state;
  SheetsApp app = new_app_state();
  app.workbook.persistence->services.store_path = [&] { return data.path() / "workbook.crdt"; };

  // The load starts; an outside action edits the live document before its result is handled.
  app.flags.load_started = true;
  const doc::PersistenceStep started = doc::start_workbook_load(*app.workbook.persistence, state.document);
  ASSERT_FALSE(started.opened);
  app.status.text = doc::status_after(started, std::move(app.status.text));
  const std::string outside = "00000000-0000-4000-8000-00000000aaaa";
  ASSERT_TRUE(actions::apply_sheets_action(state.document, actions::SheetsAction{actions::SheetsAction::AddSheet{"Outside", outside}}));
  for (int i = 0; i < 10000 && !app.ready(); ++i) {
    run_tick(app, state.document, support::now());
    if (!app.ready()) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(app.ready());
  EXPECT_FALSE(app.status.text.starts_with("Could not")) << app.status.text;
  EXPECT_EQ(app.workbook.derived.sheet_names, (std::vector<std::string>{"Outside", "Saved"}));
  EXPECT_FALSE(doc::find_sheet_index(state.document, "saved-sheet")) << "the import takes a new identity";

  const doc::SheetSnapshot imported = doc::read_sheet_snapshot(state.document, 1, model::Currency::USD);
  EXPECT_EQ(imported.inputs, typed);
  // Texts take the Text format, as every imported text does; numbers and formulas keep theirs.
  const NumberFormat text = NumberFormat::of(model::NumberFormatKind::Text);
  EXPECT_EQ(imported.formats, (doc::CellMap<NumberFormat>{{CellRef{0, 0}, text},
                                                          {CellRef{0, 1}, text},
                                                          {CellRef{0, 2}, text},
                                                          {CellRef{0, 5}, text},
                                                          {CellRef{1, 1}, text},
                                                          {CellRef{1, 0}, NumberFormat::of(model::Currency::GBP)}}));
  app.close(state);
}

TEST(SavedWorkbookImport, SheetFormKeepsRawInputs) {
  doc::SheetSnapshot snapshot;
  snapshot.name = "S";
  snapshot.inputs = {{CellRef{0, 0}, "'007"}, {CellRef{1, 0}, "=1/3"}, {CellRef{2, 0}, "0.30000000000000004"}};
  const doc::InterchangeSheet sheet = saved_sheet_form(snapshot);
  ASSERT_NE(sheet.cell(0, 0), nullptr);
  EXPECT_EQ(sheet.cell(0, 0)->text, "'007");
  EXPECT_EQ(sheet.cell(0, 1)->text, "0.3333333333");
  EXPECT_EQ(sheet.cell(0, 1)->formula, "=1/3");
  EXPECT_EQ(sheet.cell(0, 2)->text, "0.30000000000000004");
}

}  // namespace
}  // namespace sheets::app
