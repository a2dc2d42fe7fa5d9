// A saved workbook that arrives after the live document was already edited, imported for real: the
// loaded sheets become one `ImportSheets` action applied through validation, the way the application adds
// them, and the opening phase, status text and next save are checked end to end.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <crdt/document.h>
#include <gtest/gtest.h>

#include "../doc/persistence_fixture.h"
#include "actions/apply.h"
#include "actions/refusals.h"
#include "actions/sheets_action.h"
#include "doc/cells.h"
#include "doc/interchange_build.h"
#include "doc/persistence.h"
#include "doc/sheet_list.h"
#include "formula/evaluator.h"
#include "model/number_format.h"

namespace sheets::actions {
namespace {

using doc::testing::read_bytes;
using doc::testing::TempDir;
using doc::testing::write_bytes;
using model::CellRef;
using model::NumberFormat;
using namespace std::chrono_literals;

namespace fs = std::filesystem;

// Fixed identities for the imported sheets, so a failure names them; each import takes fresh ones.
std::string test_identity(std::uint64_t n) {
  std::string digits = std::to_string(n);
  return "00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// The import record of one loaded sheet: formulas as formulas, other cells as their text, and every
// format other than General.
ImportedSheet imported_sheet(const doc::InterchangeSheet& sheet, std::string identity) {
  ImportedSheet out{sheet.name, std::move(identity), {}};
  for (std::size_t row = 0; row < sheet.row_count(); ++row) {
    for (const doc::InterchangeEntry& entry : sheet.row_cells(row)) {
      std::optional<std::string> fmt;
      if (entry.cell.format.kind != model::NumberFormatKind::General) fmt = model::format_id_string(entry.cell.format);
      out.cells.push_back(CellWrite{entry.col, static_cast<std::uint32_t>(row),
                                    entry.cell.formula.value_or(entry.cell.text), std::move(fmt)});
    }
  }
  return out;
}

// One program start: a store in a scratch folder, a clock moved by hand, a real import, and a
// live document that an outside action edits while the load runs.
class LateImport {
 public:
  LateImport() {
    state.services.now = [this] { return clock; };
    state.services.store_path = [this]() -> std::optional<fs::path> { return store; };
    import.workbook_currency = [] { return model::Currency::EUR; };
    import.derive_sheet_cache = [](const doc::SheetSnapshot& snapshot) {
      return doc::build_interchange_sheet(snapshot.name, snapshot.inputs, snapshot.formats,
                                          formula::evaluate_sheet(snapshot.inputs));
    };
    import.apply_imported_workbook =
        [this](crdt::Document& target,
               std::vector<doc::InterchangeSheet> sheets) -> tl::expected<std::size_t, std::string> {
      std::vector<ImportedSheet> records;
      std::size_t cells = 0;
      for (const doc::InterchangeSheet& sheet : sheets) {
        records.push_back(imported_sheet(sheet, test_identity(++identities)));
        cells += records.back().cells.size();
      }
      auto applied = apply_sheets_action(target, SheetsAction::import_sheets(std::move(records)));
      if (!applied) return tl::unexpected(applied.error().display());
      return cells;
    };
  }

  // Starts the load of `saved`, then an outside action adds a sheet with one cell before the result
  // arrives; returns the heads after that edit.
  crdt::Heads load_after_outside_edit(const std::vector<std::uint8_t>& saved) {
    write_bytes(store, saved);
    EXPECT_FALSE(take(doc::start_workbook_load(state, doc)));
    auto added = apply_sheets_action(doc, SheetsAction{SheetsAction::AddSheet{"Outside", kOutsideId}});
    EXPECT_TRUE(added);
    EXPECT_TRUE(apply_sheets_action(doc, SheetsAction::set_cell(0, kOutsideId, 0, 0, "live", std::nullopt)));
    return doc.heads();
  }

  // Polls until the running job's result has been handled.
  std::optional<doc::OpenedWorkbook> wait_result() {
    std::optional<doc::OpenedWorkbook> shown;
    for (int i = 0; i < 20000 && state.receiver; ++i) {
      if (auto opened = take(doc::handle_persistence_result(state, doc))) shown = opened;
      if (state.receiver) std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(state.receiver) << "the worker never answered";
    return shown;
  }

  std::optional<doc::OpenedWorkbook> take(doc::PersistenceStep step) {
    return doc::testing::take_step(state, doc, status, import, std::move(step));
  }

  bool save_now() {
    take(doc::start_workbook_save(state, doc));
    if (!state.receiver) return false;
    wait_result();
    return true;
  }

  fs::path kept_file(std::uint64_t generation) const {
    return folder / ("workbook.crdt.unloaded-" + std::to_string(::getpid()) + "-" + std::to_string(generation));
  }

  static inline const std::string kOutsideId = "00000000-0000-4000-8000-00000000aaaa";

  TempDir dir;
  fs::path folder = dir.path() / "kesp" / "sheets";
  fs::path store = folder / "workbook.crdt";
  support::Instant clock = support::Instant{} + std::chrono::hours(1);
  std::string status = "Ready";
  crdt::Document doc;
  doc::PersistenceState state;
  doc::testing::SavedImportStandIn import;
  std::uint64_t identities = 0;
};

std::vector<std::uint8_t> two_sheet_workbook() {
  crdt::Document saved;
  EXPECT_TRUE(doc::append_sheet(saved, "Budget", "saved-budget"));
  EXPECT_TRUE(doc::write_cell_input(saved, 0, 1, 0, "21"));
  EXPECT_TRUE(doc::write_cell_format(saved, 0, 1, 0, NumberFormat::of(model::Currency::GBP)));
  EXPECT_TRUE(doc::write_cell_input(saved, 0, 0, 0, "=B1*2"));
  EXPECT_TRUE(doc::write_cell_format(saved, 0, 0, 0, NumberFormat::of(model::NumberFormatKind::Percent)));
  EXPECT_TRUE(doc::append_sheet(saved, "Notes", "saved-notes"));
  EXPECT_TRUE(doc::write_cell_input(saved, 1, 2, 4, "hello"));
  saved.commit();
  return saved.save();
}

TEST(SavedWorkbookImport, LoadedSheetsFollowTheLiveOnesAndTheFileIsKeptAside) {
  LateImport run;
  const std::vector<std::uint8_t> saved = two_sheet_workbook();
  const crdt::Heads edited = run.load_after_outside_edit(saved);
  EXPECT_EQ(run.wait_result(), (doc::OpenedWorkbook{0, CellRef{0, 0}}));

  EXPECT_EQ(run.status, "Ready");  // a successful import adds no status text of its own
  EXPECT_FALSE(run.state.last_failure);
  EXPECT_TRUE(run.state.ready);
  EXPECT_NE(run.doc.heads(), edited);
  EXPECT_EQ(doc::sheet_names(run.doc), (std::vector<std::string>{"Outside", "Budget", "Notes"}));
  // The imported sheets take new identities, not the file's.
  EXPECT_EQ(doc::find_sheet_index(run.doc, test_identity(1)), 1u);
  EXPECT_EQ(doc::find_sheet_index(run.doc, test_identity(2)), 2u);
  EXPECT_FALSE(doc::find_sheet_index(run.doc, "saved-budget"));

  const doc::SheetSnapshot live = doc::read_sheet_snapshot(run.doc, 0, model::Currency::USD);
  EXPECT_EQ(live.inputs, (doc::CellMap<std::string>{{CellRef{0, 0}, "live"}}));
  const doc::SheetSnapshot budget = doc::read_sheet_snapshot(run.doc, 1, model::Currency::USD);
  EXPECT_EQ(budget.inputs, (doc::CellMap<std::string>{{CellRef{0, 0}, "=B1*2"}, {CellRef{1, 0}, "21"}}));
  EXPECT_EQ(budget.formats,
            (doc::CellMap<NumberFormat>{{CellRef{0, 0}, NumberFormat::of(model::NumberFormatKind::Percent)},
                                        {CellRef{1, 0}, NumberFormat::of(model::Currency::GBP)}}));
  const doc::SheetSnapshot notes = doc::read_sheet_snapshot(run.doc, 2, model::Currency::USD);
  EXPECT_EQ(notes.inputs, (doc::CellMap<std::string>{{CellRef{2, 4}, "hello"}}));
  EXPECT_TRUE(notes.formats.empty());

  // The file holds more than the import carried, so the first save, due at once, moves it aside.
  EXPECT_TRUE(run.state.saved_heads.empty());
  ASSERT_TRUE(run.save_now());
  EXPECT_EQ(run.status, "Workbook saved; the previous file was kept as " + run.kept_file(2).filename().string());
  EXPECT_EQ(read_bytes(run.kept_file(2)), saved);
  auto stored = crdt::Document::load(read_bytes(run.store));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->heads(), run.doc.heads());
  EXPECT_EQ(doc::sheet_names(*stored), (std::vector<std::string>{"Outside", "Budget", "Notes"}));
  EXPECT_FALSE(run.save_now()) << "nothing left to save";
}

TEST(SavedWorkbookImport, RefusedImportLeavesTheLiveDocumentAndKeepsTheFile) {
  struct Case {
    const char* what;
    std::function<void(crdt::Document&)> fill;
    std::string_view refusal;
  };
  const Case cases[] = {
      {"65 sheets",
       [](crdt::Document& saved) {
         for (int i = 0; i < 65; ++i) EXPECT_TRUE(doc::append_sheet(saved, "S" + std::to_string(i), "saved-" + std::to_string(i)));
       },
       refusal::kImportSheetCount},
      {"a sheet over the cell limit",
       [](crdt::Document& saved) {
         EXPECT_TRUE(doc::append_sheet(saved, "Big", "saved-big"));
         for (std::uint32_t i = 0; i <= kMaxImportCells; ++i) EXPECT_TRUE(doc::write_cell_input(saved, 0, i % 256, i / 256, "1"));
       },
       refusal::kImportTooManyCells},
      {"an input over the size limit",
       [](crdt::Document& saved) {
         EXPECT_TRUE(doc::append_sheet(saved, "Wide", "saved-wide"));
         EXPECT_TRUE(doc::write_cell_input(saved, 0, 0, 0, std::string(kMaxRawInputBytes + 1, 'x')));
       },
       refusal::kImportCellOutOfBounds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LateImport run;
    crdt::Document saved;
    c.fill(saved);
    saved.commit();
    const std::vector<std::uint8_t> bytes = saved.save();

    const crdt::Heads edited = run.load_after_outside_edit(bytes);
    EXPECT_EQ(run.wait_result(), (doc::OpenedWorkbook{0, CellRef{0, 0}}));
    EXPECT_EQ(run.status, "Could not import saved workbook: " + std::string(c.refusal));
    EXPECT_EQ(run.state.last_failure, run.clock);
    EXPECT_TRUE(run.state.ready);
    EXPECT_EQ(run.doc.heads(), edited);
    EXPECT_EQ(doc::sheet_names(run.doc), std::vector<std::string>{"Outside"});

    // The failure holds the next save back for a second; then the file the import refused is kept.
    EXPECT_FALSE(run.save_now());
    run.clock += 1s;
    ASSERT_TRUE(run.save_now());
    EXPECT_EQ(read_bytes(run.kept_file(2)), bytes);
    EXPECT_EQ(run.status, "Workbook saved; the previous file was kept as " + run.kept_file(2).filename().string());
  }
}

}  // namespace
}  // namespace sheets::actions
