/*
 * Tests finish_workbook_open, which completes opening a workbook. It takes the persistence state,
 * the document and the heads loaded from a file, if any, and returns the sheet and cell to show.
 * The cases check several outcomes: a default sheet is added to an empty document, and the stored
 * active sheet is clamped to the sheets present. The state is marked ready and heads_at_load_start
 * is cleared. The present heads count as saved only when nothing was written beyond what was
 * loaded.
 */
#include "doc/workbook_open.h"

#include <gtest/gtest.h>

#include "doc/cells.h"
#include "doc/layout.h"
#include "doc/layout_keys.h"
#include "doc/sheet_list.h"

namespace sheets::doc {
namespace {

using model::CellRef;

// A document that this system could have written: `count` sheets and, when given, an "active" entry.
crdt::Document saved_workbook(int count, std::optional<std::int64_t> active) {
  crdt::Document doc;
  for (int i = 0; i < count; ++i) EXPECT_TRUE(append_sheet(doc, "S" + std::to_string(i + 1), "id-" + std::to_string(i)));
  if (active) { EXPECT_TRUE(put_scalar(doc, workbook_map(doc), keys::kActive, *active)); }
  // Committing puts the sheets and the active entry into doc.heads(), which the cases below pass
  // as loaded heads or compare with saved_heads.
  doc.commit();
  return doc;
}

TEST(FinishWorkbookOpen, NewWorkbookGetsSheet1AndNeedsNoSave) {
  crdt::Document doc;
  PersistenceState state;
  // There are no loaded heads and no heads at load start, yet the Sheet1 this call adds is
  // recorded as saved, as the last two checks show.
  EXPECT_EQ(finish_workbook_open(state, doc, std::nullopt), (OpenedWorkbook{0, CellRef{0, 0}}));
  EXPECT_EQ(sheet_names(doc), std::vector<std::string>{"Sheet1"});
  EXPECT_EQ(sheet_resource_id(doc, 0), sheet_object(doc, 0)->to_text());
  EXPECT_TRUE(state.ready);
  EXPECT_EQ(state.saved_heads, doc.heads());
}

TEST(FinishWorkbookOpen, ShownSheetAndSavedHeads) {
  struct Case {
    const char* what;
    int sheets;
    std::optional<std::int64_t> active;
    bool pass_loaded_heads;      // as after a merge
    bool change_after_merge;     // the loaded heads differ from the present ones
    bool edited_at_load_start;   // heads at load start not empty
    std::uint64_t shown_sheet;
    bool needs_save;
    bool written_while_loading = false;  // the load started on an empty document
  };
  const Case cases[] = {
      {"active 1 of 3", 3, 1, true, false, false, 1, false},
      {"active absent", 3, std::nullopt, true, false, false, 0, false},
      {"active past the end is clamped", 2, 9, true, false, false, 1, false},
      {"no sheets: Sheet1 added after the merge", 0, std::nullopt, true, false, false, 0, true},
      {"changed after the merge", 2, std::nullopt, true, true, false, 0, true},
      {"edited before the load finished", 2, std::nullopt, false, false, true, 0, true},
      {"without loaded heads and untouched", 2, std::nullopt, false, false, false, 0, false},
      {"no file, written while the load ran", 2, std::nullopt, false, false, false, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    crdt::Document doc = saved_workbook(c.sheets, c.active);
    PersistenceState state;
    // Heads held here mean the document was edited when the load began. An empty Heads set (next
    // line) means it started blank yet had content by the end. Either keeps saved_heads empty.
    if (c.edited_at_load_start) state.heads_at_load_start = doc.heads();
    if (c.written_while_loading) state.heads_at_load_start = crdt::Heads{};
    std::optional<crdt::Heads> loaded;
    if (c.pass_loaded_heads) loaded = doc.heads();
    if (c.change_after_merge) { EXPECT_TRUE(write_cell_input(doc, 0, 0, 0, "edit")); }
    const OpenedWorkbook shown = finish_workbook_open(state, doc, loaded);
    EXPECT_EQ(shown, (OpenedWorkbook{c.shown_sheet, CellRef{0, 0}}));
    EXPECT_TRUE(state.ready);
    EXPECT_FALSE(state.heads_at_load_start);
    // An empty saved_heads is how the state signals that a save is still needed.
    EXPECT_EQ(state.saved_heads.empty(), c.needs_save);
    if (!c.needs_save) {
      EXPECT_EQ(state.saved_heads, doc.heads());
    }
    EXPECT_GE(sheet_count(doc), 1u);
  }
}

TEST(FinishWorkbookOpen, ScreenshotModeSeedsOnlyAnEmptyWorkbook) {
  {
    crdt::Document doc;
    PersistenceState state;
    state.screenshot_mode = true;
    // An empty document in screenshot mode is seeded with two sheets, and the shown cell is
    // CellRef{4, 1} rather than {0, 0}.
    EXPECT_EQ(finish_workbook_open(state, doc, std::nullopt), (OpenedWorkbook{0, CellRef{4, 1}}));
    EXPECT_EQ(sheet_names(doc), (std::vector<std::string>{"Budget", "Sales"}));
  }
  {
    crdt::Document doc = saved_workbook(1, 0);
    const crdt::Heads before = doc.heads();
    PersistenceState state;
    state.screenshot_mode = true;
    EXPECT_EQ(finish_workbook_open(state, doc, std::nullopt), (OpenedWorkbook{0, CellRef{0, 0}}));
    // Equal heads show the call wrote nothing to a workbook that already had a sheet.
    EXPECT_EQ(doc.heads(), before);
  }
}

}  // namespace
}  // namespace sheets::doc
