// A saved workbook that arrives after the live document was already changed through actions: the saved
// workbook opens whole, with identities, charts, comments, colours and settings, the early sheets follow it,
// nothing is moved aside, and the file written afterwards opens the same at the next start.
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
#include "actions/sheets_action.h"
#include "doc/annotations.h"
#include "doc/cells.h"
#include "doc/persistence.h"
#include "doc/settings.h"
#include "doc/sheet_list.h"
#include "model/number_format.h"

namespace sheets::actions {
namespace {

using doc::testing::other_entries;
using doc::testing::read_bytes;
using doc::testing::TempDir;
using doc::testing::write_bytes;
using model::CellRef;
using model::NumberFormat;
using namespace std::chrono_literals;

namespace fs = std::filesystem;

// Everything a reader sees of a workbook: its settings and, sheet by sheet, identity, name, colour,
// cells, charts and comments.
struct WorkbookContent {
  doc::DocSettings settings;
  std::vector<std::string> ids;
  std::vector<std::string> names;
  std::vector<std::optional<std::uint32_t>> colors;
  std::vector<doc::SheetSnapshot> cells;
  std::vector<std::vector<doc::SheetChart>> charts;
  std::vector<std::vector<doc::SheetComment>> comments;
  friend bool operator==(const WorkbookContent&, const WorkbookContent&) = default;
};

WorkbookContent content(crdt::Document& doc, std::uint64_t first = 0, std::optional<std::uint64_t> end = {}) {
  WorkbookContent out{doc::read_doc_settings(doc), {}, {}, {}, {}, {}, {}};
  const std::uint64_t last = end.value_or(doc::sheet_count(doc));
  for (std::uint64_t index = first; index < last; ++index) {
    out.ids.push_back(doc::sheet_resource_id(doc, index).value_or(""));
    out.names.push_back(doc::sheet_names(doc)[index]);
    out.colors.push_back(doc::sheet_color(doc, index));
    out.cells.push_back(doc::read_sheet_snapshot(doc, index, model::Currency::USD));
    out.charts.push_back(doc::read_sheet_charts(doc, index));
    out.comments.push_back(doc::read_sheet_comments(doc, index));
  }
  return out;
}

// A saved workbook of `sheets` sheets, the first two holding `cells` numbers between them, with a chart,
// a comment thread with a reply, a tab colour and all three settings.
std::vector<std::uint8_t> saved_workbook(std::uint32_t cells, int sheets = 2) {
  crdt::Document saved;
  for (int i = 0; i < sheets; ++i) {
    EXPECT_TRUE(doc::append_sheet(saved, "Saved" + std::to_string(i + 1), "saved-" + std::to_string(i)));
  }
  std::vector<std::string> texts(cells);
  for (std::uint32_t sheet = 0; sheet < 2; ++sheet) {
    std::vector<doc::CellWrite> writes;
    for (std::uint32_t i = sheet; i < cells; i += 2) {
      texts[i] = std::to_string(i);
      writes.push_back(doc::CellWrite{CellRef{i % 8, i / 8}, texts[i], std::nullopt});
    }
    EXPECT_TRUE(doc::write_cells(saved, sheet, writes));
  }
  EXPECT_TRUE(doc::write_cell_format(saved, 0, 0, 0, NumberFormat::of(model::Currency::GBP)));
  EXPECT_TRUE(doc::put_chart(saved, 0, doc::SheetChart{"saved-chart", "Totals", doc::kChartColumn, {0, 0, 1, 9}}));
  EXPECT_TRUE(doc::put_comment(saved, 1, doc::SheetComment{"saved-comment", "ann", "check this", false,
                                                           model::CellRange::of(CellRef{2, 2}),
                                                           {{"saved-reply", "bo", "checked"}}}));
  EXPECT_TRUE(doc::set_sheet_color(saved, 1, 4));
  EXPECT_TRUE(doc::write_doc_settings(
      saved, doc::DocSettings{model::TimeFormat::H12, model::DateFormat::Long, model::Currency::GBP}));
  saved.commit();
  return saved.save();
}

class EarlyEdits {
 public:
  EarlyEdits() {
    state.services.now = [this] { return clock; };
    state.services.store_path = [this]() -> std::optional<fs::path> { return store; };
  }

  // Starts the load of `saved`, then, before its result is handled, the user adds a sheet and types A1 of
  // it, changes the workbook's currency, and a peer adds a sheet under an identity it chose.
  void load_after_early_edits(const std::vector<std::uint8_t>& saved) {
    write_bytes(store, saved);
    EXPECT_FALSE(take(doc::start_workbook_load(state, doc)));
    EXPECT_TRUE(apply_sheets_action(doc, SheetsAction{action::AddSheet{"Sheet1", kMine}}));
    EXPECT_TRUE(apply_sheets_action(doc, SheetsAction::set_cell(0, kMine, 0, 0, "typed early", std::nullopt)));
    EXPECT_TRUE(apply_sheets_action(doc, SheetsAction{action::SetDocSettings{model::Currency::EUR, {}, {}}}));
    EXPECT_TRUE(apply_sheets_action(doc, SheetsAction{action::AddSheet{"Peer", kPeer}}));
  }

  std::optional<doc::OpenedWorkbook> wait_result() {
    std::optional<doc::OpenedWorkbook> shown;
    for (int i = 0; i < 60000 && state.receiver; ++i) {
      if (auto opened = take(doc::handle_persistence_result(state, doc))) shown = opened;
      if (state.receiver) std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(state.receiver) << "the worker never answered";
    return shown;
  }

  std::optional<doc::OpenedWorkbook> take(doc::PersistenceStep step) {
    return doc::testing::take_step(state, doc, status, std::ref(identities), std::move(step));
  }

  bool save_now() {
    take(doc::start_workbook_save(state, doc));
    if (!state.receiver) return false;
    wait_result();
    return true;
  }

  static inline const std::string kMine = "00000000-0000-4000-8000-00000000aaaa";
  static inline const std::string kPeer = "00000000-0000-4000-8000-00000000bbbb";

  TempDir dir;
  fs::path folder = dir.path() / "kesp" / "sheets";
  fs::path store = folder / "workbook.crdt";
  support::Instant clock = support::Instant{} + std::chrono::hours(1);
  std::string status = "Ready";
  crdt::Document doc;
  doc::PersistenceState state;
  doc::testing::FreshIdentities identities;
};

TEST(SavedWorkbookAfterEarlyEdits, OpensWholeWithTheEarlyEditsAfterItAndNothingMovedAside) {
  struct Case {
    const char* what;
    std::uint32_t cells;
    int sheets;
  };
  // More than an import may carry, in cells and in sheets, opens all the same.
  const Case cases[] = {{"100 cells", 100, 2}, {"70,000 cells", 70'000, 2}, {"70 sheets", 100, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> bytes = saved_workbook(c.cells, c.sheets);
    auto file = crdt::Document::load(bytes);
    ASSERT_TRUE(file);
    const WorkbookContent saved = content(*file);

    EarlyEdits run;
    run.load_after_early_edits(bytes);
    EXPECT_EQ(run.wait_result(), (doc::OpenedWorkbook{0, CellRef{0, 0}}));
    EXPECT_EQ(run.status, doc::persistence_text::kKeptEarlyEdits);
    EXPECT_TRUE(run.state.ready);

    // Every saved sheet as it was saved, identities included, then the user's sheet and the peer's.
    const std::uint64_t count = static_cast<std::uint64_t>(c.sheets);
    WorkbookContent opened = content(run.doc, 0, count);
    EXPECT_EQ(opened.settings,
              (doc::DocSettings{model::TimeFormat::H12, model::DateFormat::Long, model::Currency::EUR}));
    opened.settings = saved.settings;
    EXPECT_TRUE(opened == saved) << "a saved sheet changed";
    EXPECT_EQ(doc::sheet_names(run.doc).size(), count + 2);
    EXPECT_EQ(doc::find_sheet_index(run.doc, EarlyEdits::kMine), count);
    EXPECT_EQ(doc::find_sheet_index(run.doc, EarlyEdits::kPeer), count + 1);
    EXPECT_EQ(doc::read_cell_input(run.doc, count, 0, 0), "typed early");
    EXPECT_EQ(doc::read_cell_input(run.doc, 0, 0, 0), "0") << "the saved cell where the user typed";
    EXPECT_EQ(run.identities.taken(), 0u);

    // Saved at once, over the file, with nothing moved aside; the next start reads the same workbook.
    ASSERT_TRUE(run.save_now());
    EXPECT_TRUE(other_entries(run.folder).empty());
    auto restarted = crdt::Document::load(read_bytes(run.store));
    ASSERT_TRUE(restarted);
    EXPECT_TRUE(content(*restarted) == content(run.doc)) << "the saved file differs from the workbook";
    EXPECT_FALSE(run.save_now()) << "nothing left to save";
  }
}

}  // namespace
}  // namespace sheets::actions
