// The search provider "Sheets" over the sample workbook: what a search finds, the texts of its hits,
// which hits open, address resolution, and a catalog that after any sequence of edits holds exactly
// what a full update of the current entries would.
#include "app/services/search_provider.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "actions/addresses.h"
#include "app/cell_fixture.h"
#include "app/workbook/commands.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "doc/sheet_list.h"

namespace kesp_ui::search::provider {
// Failures name the result.
void PrintTo(const SearchResult& r, std::ostream* out) { *out << r.key << " \"" << r.title << "\" " << r.text.value_or("-"); }
}  // namespace kesp_ui::search::provider

namespace sheets::app {
namespace {

using kesp_ui::search::provider::SearchResult;

// Catalog reads drain the worker first, and each search builds a fresh provider over the drained
// catalog, so every query sees all edits made before it.
class SearchProviderTest : public testing::CellFixture {
 protected:
  std::string budget() { return sheet_id_at(doc(), 0); }
  // The catalog once the worker has written everything posted so far.
  const SheetsSearchCatalog& catalog() {
    app.services.search.worker.drain();
    return app.services.search.catalog;
  }
  // A new provider per call keeps no results from an earlier catalog state.
  SheetsSearchProvider provider() { return SheetsSearchProvider(catalog()); }

  std::vector<std::string> keys_found(std::string_view query) {
    std::vector<std::string> keys;
    for (const SearchResult& hit : provider().search(query)) keys.push_back(hit.key);
    return keys;
  }
  // Returns the first hit with this key among the hits, or nullopt.
  std::optional<SearchResult> hit(std::string_view query, const std::string& key) {
    for (SearchResult& found : provider().search(query)) {
      if (found.key == key) return found;
    }
    return std::nullopt;
  }
  // Gives the address text of the A1 cell on the sheet at index `sheet`, which defaults to 0, the
  // Budget sheet.
  std::string cell_key(std::string_view a1, std::uint64_t sheet = 0) {
    return actions::cell_address_text(sheet_id_at(doc(), sheet), at(a1).col, at(a1).row);
  }
};

TEST_F(SearchProviderTest, FindsSheetsAndCellsByTokensAndGrams) {
  put({{"A20", "Quarterly revenue"}, {"B20", "$1234.5"}, {"C20", "=B20*2"}});
  const std::string sheet_key = actions::sheet_address_text(budget());
  struct Case {
    const char* what;
    const char* query;
    std::string expected;  // a key among the hits; empty: no hit at all
  };
  // "arterl" sits inside "Quarterly" and is found through grams. "$1,234.50" is B20's shown value,
  // while its stored input is 1234.5. "2,469" is C20's shown value, 1234.5 × 2 = 2469.
  const Case cases[] = {
      {"a whole word of a text cell", "revenue", cell_key("A20")},
      {"the inside of a word, through its grams", "arterl", cell_key("A20")},
      {"any letter case and accents", "QUÄRTERLY", cell_key("A20")},
      {"a sheet by its name", "budget", sheet_key},
      {"the start of a sheet's name", "bu", sheet_key},
      {"a cell by sheet and A1 name", "budget a20", cell_key("A20")},
      {"the raw input", "1234.5", cell_key("B20")},
      {"the shown value", "$1,234.50", cell_key("B20")},
      {"a formula's text", "B20*2", cell_key("C20")},
      {"a formula's shown value", "2,469", cell_key("C20")},
      {"a cell of the other sheet", "north", cell_key("A2", 1)},
      {"nothing matches", "zzqqxx", ""},
  };
  // A case passes when its key is anywhere among the hits, whatever its rank.
  for (const Case& c : cases) {
    const auto keys = keys_found(c.query);
    if (c.expected.empty()) {
      EXPECT_TRUE(keys.empty()) << c.what;
    } else {
      EXPECT_NE(std::find(keys.begin(), keys.end(), c.expected), keys.end()) << c.what;
    }
  }
  // A sheet hit is grouped under "Sheets", has the sheet name as its title, has no text, and opens
  // the sheet.
  const auto sheet_hit = hit("budget", sheet_key);
  ASSERT_TRUE(sheet_hit);
  EXPECT_EQ(sheet_hit->group, "Sheets");
  EXPECT_EQ(sheet_hit->title, "Budget");
  EXPECT_FALSE(sheet_hit->text);
  EXPECT_EQ(sheet_hit->action_address(), actions::sheet_open_entry(budget()));
}

TEST_F(SearchProviderTest, CellHitsShowTheValueThenTheInput) {
  put({{"A20", "Quarterly revenue"}, {"B20", "$1234.5"}, {"C20", "=B20*2"}, {"D20", "42"}});
  // The "$" is not kept in the input, so the currency format lives apart from the stored 1234.5.
  ASSERT_EQ(input("B20"), "1234.5");
  struct Case {
    const char* a1;
    const char* title;
    const char* text;
  };
  // Where the shown value and the input read alike (A20, D20) the text is just that. Otherwise it
  // is the value, then " · ", then the input, as in C20: $2,469.00 · =B20*2.
  const Case cases[] = {
      {"A20", "Budget!A20", "Quarterly revenue"},
      {"B20", "Budget!B20", "$1,234.50 · 1234.5"},
      {"C20", "Budget!C20", "$2,469.00 · =B20*2"},
      {"D20", "Budget!D20", "42"},
  };
  // The index's results are read directly rather than searched, so each cell's result is checked
  // without depending on ranking.
  const auto results = catalog().index.results();
  for (const Case& c : cases) {
    const auto it = std::find_if(results.begin(), results.end(), [&](const SearchResult& r) { return r.key == cell_key(c.a1); });
    ASSERT_NE(it, results.end()) << c.a1;
    EXPECT_EQ(it->group, "Sheet cells") << c.a1;
    EXPECT_EQ(it->title, c.title) << c.a1;
    EXPECT_EQ(it->text, c.text) << c.a1;
    EXPECT_EQ(it->action_address(), actions::cell_open_entry(budget(), at(c.a1).col, at(c.a1).row)) << c.a1;
  }
}

TEST_F(SearchProviderTest, APlainSearchStopsAt256) {
  std::vector<std::pair<std::string, std::string>> cells;
  // Rows 30 to 329 give 300 matching cells, more than the plain search returns.
  for (int row = 30; row < 330; ++row) cells.emplace_back("A" + std::to_string(row), "widget " + std::to_string(row));
  put(cells);
  // A plain search stops at 256. With an explicit limit, `search_limited` returns up to that
  // limit: all 300 under a limit of 1000, and 3 under a limit of 3.
  EXPECT_EQ(provider().search("widget").size(), 256u);
  EXPECT_EQ(provider().search_limited("widget", 1000).size(), 300u);
  EXPECT_EQ(provider().search_limited("widget", 3).size(), 3u);
  // The handles the application shares are the same catalog.
  const auto handles = app.shared_handles();
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(handles[0]->name(), "Sheets");
  EXPECT_EQ(handles[0]->search("widget").size(), 256u);
  EXPECT_EQ(handles[0]->statistics(), catalog().index.stats().results);
}

TEST_F(SearchProviderTest, OnlyAHitOnACellThatStillHasItsEntryOpens) {
  put({{"A20", "Quarterly revenue"}});
  const auto found = hit("revenue", cell_key("A20"));
  ASSERT_TRUE(found);
  const auto opened = provider().open_search_hit(*found);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->address, cell_key("A20"));
  EXPECT_EQ(opened->title, "A20");
  ASSERT_EQ(opened->actions.size(), 1u);
  EXPECT_EQ(opened->actions[0].id, "open");
  EXPECT_EQ(opened->actions[0].title, "Open cell");

  // Same key, but the action opens F6: a hit opens only when its action opens its own cell.
  SearchResult foreign = *found;
  foreign.action = kesp_ui::search::action_text(actions::cell_open_entry(budget(), 5, 5));
  EXPECT_FALSE(provider().open_search_hit(foreign)) << "an action that opens another cell";
  EXPECT_FALSE(provider().open_search_hit(*hit("budget", actions::sheet_address_text(budget())))) << "a sheet hit";

  // Clearing the input removes the cell's entry, so the stale hit no longer opens and the search
  // no longer finds it.
  put({{"A20", ""}});
  EXPECT_FALSE(provider().open_search_hit(*found)) << "the cell was cleared";
  EXPECT_FALSE(hit("revenue", cell_key("A20")));
}

TEST_F(SearchProviderTest, DeletingASheetRemovesItsSheetAndCellResults) {
  const std::string sales = sheet_id_at(doc(), 1);
  const auto north = hit("north", cell_key("A2", 1));
  ASSERT_TRUE(north);
  // Recording the deletion is not enough: `refresh_after_change` posts the update the worker
  // writes.
  record_sheets_action(app.workbook, doc(), actions::SheetsAction{actions::SheetsAction::DeleteSheet{1, sales}});
  refresh_after_change(app.workbook_scope(), doc());
  ASSERT_EQ(doc::sheet_count(doc()), 1u);
  // No result key may still carry the deleted sheet's id, neither the sheet's own result nor any
  // of its cells'.
  for (const SearchResult& r : catalog().index.results()) {
    EXPECT_EQ(r.key.find(sales), std::string::npos) << r.key;
  }
  EXPECT_FALSE(catalog().keys->sheets.contains(sales));
  EXPECT_FALSE(provider().open_search_hit(*north));
}

TEST_F(SearchProviderTest, ResolvesAddressesOfThingsThatExist) {
  const std::string id = budget();
  // A range address resolves only for the current selection, so C3 is selected first.
  select("C3");
  struct Case {
    std::string address;
    std::optional<std::string> title;  // absent: nothing resolves
  };
  // Cell addresses give a zero-based column and row: 2:4 is C5, and 16383:1048575 is XFD1048576,
  // the largest. One past either bound, a wrong part count, a sign, an empty part or an
  // overflowing number all fail.
  const Case cases[] = {
      {"sheets.workbook", "Workbook"},
      {"sheets.sheet:" + id, "Budget"},
      {"sheets.range:" + id + ":C3", "C3"},
      {"sheets.cell:" + id + ":2:4", "C5"},
      {"sheets.cell:" + id + ":16383:1048575", "XFD1048576"},
      {"sheets.cell:" + id + ":0:0", "A1"},
      {"sheets.cell:" + id + ":16384:0", std::nullopt},
      {"sheets.cell:" + id + ":0:1048576", std::nullopt},
      {"sheets.cell:" + id + ":1:2:3", std::nullopt},
      {"sheets.cell:" + id + ":1", std::nullopt},
      {"sheets.cell:" + id + ":+1:2", std::nullopt},
      {"sheets.cell:" + id + ":1:", std::nullopt},
      {"sheets.cell:" + id + ":99999999999999999999:1", std::nullopt},
      {"sheets.cell:no-such-sheet:1:2", std::nullopt},
      {"sheets.sheet:no-such-sheet", std::nullopt},
      {"sheets.range:" + id + ":D4", std::nullopt},  // not the selection
      {"sheets.row:" + id + ":3", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Each resolved resource echoes the address it was asked for.
    const auto resolved = app.open_resource(state, c.address);
    ASSERT_EQ(resolved.has_value(), c.title.has_value()) << c.address;
    if (resolved) {
      EXPECT_EQ(resolved->title, *c.title) << c.address;
      EXPECT_EQ(resolved->address, c.address);
    }
  }
  // Every listed resource resolves to itself; the list is flat.
  const auto listed = app.resource_list(state);
  ASSERT_GE(listed.size(), 4u);  // workbook, two sheets, the range
  for (const auto& resource : listed) {
    EXPECT_TRUE(resource.children.empty()) << resource.address;
    const auto resolved = app.open_resource(state, resource.address);
    ASSERT_TRUE(resolved) << resource.address;
    EXPECT_EQ(resolved->kind, resource.kind);
  }
  // A sheet deleted behind the window's back: its sheet and range no longer resolve, though the
  // window's listing still names them.
  ASSERT_TRUE(doc::delete_sheet(doc(), 0));
  doc().commit();
  EXPECT_FALSE(app.open_resource(state, "sheets.sheet:" + id));
  EXPECT_FALSE(app.open_resource(state, "sheets.range:" + id + ":C3"));
  EXPECT_FALSE(app.open_resource(state, "sheets.cell:" + id + ":2:4"));
}

// The catalog, written by the worker only where cells changed, holds what a full update of the current
// entries gives once the worker has drained; between checks the posts pile up and are merged.
TEST_F(SearchProviderTest, AfterRandomEditsTheCatalogEqualsAFullUpdate) {
  // A fixed seed makes a failing sequence repeat.
  std::mt19937 random(20261215);
  // Returns a number from 0 to n − 1.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // The empty input appears twice, so clearing a cell is picked more often.
  const char* inputs[] = {"7", "x y", "", "=A1*2", "=SUM(A1:C4)", "$12.5", "12%", "=B2&\"!\"", "", "2024-03-01"};
  const auto expect_full = [&](int step) {
    // A fresh app, given the same active sheet, refreshes once from the same document and drains.
    // Its catalog is the full update to compare against.
    SheetsApp fresh = new_app_state();
    fresh.workbook.derived.active_sheet = app.workbook.derived.active_sheet;
    refresh_after_change(fresh.workbook_scope(), doc());
    fresh.services.search.worker.drain();
    const SheetsSearchCatalog& full = fresh.services.search.catalog;
    ASSERT_EQ(catalog().index.results(), full.index.results()) << "step " << step;
    EXPECT_EQ(catalog().keys->sheets, full.keys->sheets) << "step " << step;
  };
  for (int step = 0; step < 60; ++step) {
    // Of ten picks: 0 adds a sheet, 1 selects one, 2 deletes one, 3 writes sheet 0 outside the
    // app, and 4 to 9 commit one to three edits.
    switch (pick(10)) {
      case 0:
        app.show(add_sheet(app.workbook_scope(), doc()));
        break;
      case 1:
        app.show(select_sheet(app.workbook_scope(), doc(),
                              static_cast<std::uint64_t>(pick(static_cast<int>(doc::sheet_count(doc()))))));
        break;
      case 2:
        // The last sheet is never deleted.
        if (doc::sheet_count(doc()) > 1) {
          const auto index = static_cast<std::uint64_t>(pick(static_cast<int>(doc::sheet_count(doc()))));
          record_sheets_action(
              app.workbook, doc(),
              actions::SheetsAction{actions::SheetsAction::DeleteSheet{index, sheet_id_at(doc(), index)}});
          refresh_after_change(app.workbook_scope(), doc());
        }
        break;
      case 3: {  // a write the application did not make itself
        // The document is written and committed directly, so only `refresh_after_change` can tell
        // the catalog about it.
        ASSERT_TRUE(doc::write_cell_input(doc(), 0, static_cast<std::uint32_t>(pick(4)), static_cast<std::uint32_t>(pick(6)), inputs[pick(10)]));
        doc().commit();
        refresh_after_change(app.workbook_scope(), doc());
        break;
      }
      default: {
        std::vector<grid::PendingEdit> edits;
        for (int n = 1 + pick(3); n > 0; --n) {
          edits.push_back({inputs[pick(10)], static_cast<std::uint32_t>(pick(4)), static_cast<std::uint32_t>(pick(8))});
        }
        app.show(commit_cell_edits(app.workbook_scope(), doc(), edits));
      }
    }
    // About one step in three is checked, and always the last, so several posts pile up between
    // checks.
    if (pick(3) == 0 || step == 59) expect_full(step);
  }
}

// The writer builds a sheet's cell results around the texts they share; they read exactly as
// `cell_search_result` gives them one by one, for the largest column and row too, and for an identity
// that the action has to write escaped.
TEST(SearchCatalogWriter, WritesCellResultsAsTheyAreGivenOneByOne) {
  // The second id holds '#', '%' and ':', which the action has to escape.
  for (const std::string sheet_id : {"20000000-0000-4000-8000-000000000001", "odd#id%25:9"}) {
    SheetSearchEntry entry{sheet_id, "Budget", {}};
    // Each cell gives its input, its shown value (empty where none is given), its column and its
    // row. The last cell uses the largest column and row.
    entry.cells = {{"7", "", 0, 0}, {"=A1*2", "14", 3, 0}, {"x", "", 13579, 2468},
                   {"$1", "$1.00", 16383, 1048575}};
    std::vector<SearchResult> expected{sheet_search_result(entry)};
    for (const SearchCell& cell : entry.cells) expected.push_back(cell_search_result(entry, cell));
    // The expected results are sorted by key, the order in which they are compared with
    // `index.results()`.
    std::sort(expected.begin(), expected.end(), [](const SearchResult& a, const SearchResult& b) { return a.key < b.key; });
    SheetsSearchCatalog catalog = sheets_search_catalog();
    // `everything()` makes the update write every given entry whole.
    update_search_catalog(catalog, {entry}, SearchChanges::everything());
    EXPECT_EQ(catalog.index.results(), expected) << sheet_id;
  }
}

// A sheet of more cells than the writer hands over at once, written whole, then again with a row
// inserted near its top and its last column gone, beside a small sheet: the results the writer builds
// batch after batch and the cells it removes all at once leave the catalog as one filled afresh.
TEST(SearchCatalogWriter, ALargeSheetRewrittenWholeEqualsAFreshCatalog) {
  // Builds a sheet that skips row `inserted`. Rows after it carry the texts of the row above, as
  // if a row had been inserted, and only the first `cols` columns are kept. For example, with
  // `inserted` 4, row index 5 holds "12", "=A6*2" showing 24, and "item 4".
  const auto sheet = [](std::string id, std::string name, std::uint32_t rows, std::uint32_t cols, std::uint32_t inserted) {
    SheetSearchEntry entry{std::move(id), std::move(name), {}};
    for (std::uint32_t row = 0; row < rows; ++row) {
      if (row == inserted) continue;
      const std::uint32_t was = row < inserted ? row : row - 1;
      const std::string n = std::to_string(row + 1);
      const std::string cells[] = {std::to_string(was * 3), "=A" + n + "*2", "item " + std::to_string(was % 50)};
      for (std::uint32_t col = 0; col < cols; ++col) {
        entry.cells.push_back({cells[col], col == 1 ? std::to_string(was * 6) : "", col, row});
      }
    }
    return entry;
  };
  // Before: 7000 rows × 3 columns give 21000 cells, and no row is skipped since `inserted` equals
  // `rows`. After: 7000 rows × 2 columns give 14000 cells, row 4 is skipped and column C is gone.
  const std::vector<SheetSearchEntry> before{sheet("20000000-0000-4000-8000-000000000001", "Big", 7000, 3, 7000),
                                             sheet("odd#id%25:9", "Small", 5, 3, 5)};
  const std::vector<SheetSearchEntry> after{sheet("20000000-0000-4000-8000-000000000001", "Big", 7001, 2, 4),
                                            sheet("odd#id%25:9", "Small", 6, 2, 2)};
  SheetsSearchCatalog catalog = sheets_search_catalog();
  update_search_catalog(catalog, before, SearchChanges::everything());
  update_search_catalog(catalog, after, SearchChanges::everything());
  SheetsSearchCatalog fresh = sheets_search_catalog();
  update_search_catalog(fresh, after, SearchChanges::everything());
  ASSERT_EQ(catalog.index.results(), fresh.index.results());
  EXPECT_EQ(catalog.keys->sheets, fresh.keys->sheets);
  // Equal gram and token counts show that the removed cells left no stale entries in the index.
  EXPECT_EQ(catalog.index.stats().grams, fresh.index.stats().grams);
  EXPECT_EQ(catalog.index.stats().tokens, fresh.index.stats().tokens);
  // A limit of 30000 is above every result count here, so no cut-off hides a difference.
  for (const char* query : {"a5", "a", "b7000", "item", "it", "big a6", "42"}) {
    EXPECT_EQ(catalog.index.search_limited(query, 30000), fresh.index.search_limited(query, 30000)) << query;
  }
}

}  // namespace
}  // namespace sheets::app
