// The workbook in the suite's global search: the search provider "Sheets", whose index is the toolkit's
// search catalog, filled from the refresh's search entries. A sheet is found by its name (group
// "Sheets"); a cell by its A1 name, "Sheet!A1", its input and its shown value (group "Sheet cells").
// Hits open the sheet or the cell through their action address ("sheets.cell:{sheet}:{col}:{row}#open").
//
// The provider holds reference-counted copies of the catalog's handles (the index and a table of the
// application's own, each behind a reader-writer lock), so the suite searches from its threads what the
// search worker (app/services/search_worker.h) last wrote. An update writes results by key and removes the keys
// that vanished; the catalog is never cleared.
//
//   SheetsSearchCatalog catalog = sheets_search_catalog();
//   update_search_catalog(catalog, entries, SearchChanges::everything());
//   SheetsSearchProvider(catalog).search("total");   // at most 256 hits, best first
//
// The same file resolves the addresses that hits and other suite components carry
// (`resolve_resource_address`) and lists every resource of the workbook (`list_resources`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <crdt/document.h>
#include <kesp_actions/resource.h>
#include <kesp_ui/search_catalog.h>

#include "app/services/search_entries.h"
#include "model/cell_ref.h"

namespace sheets::grid {
struct GridView;
}

namespace sheets::app {

struct WorkbookModel;

inline constexpr std::string_view kSearchProviderName = "Sheets";
inline constexpr std::string_view kSheetsGroup = "Sheets";
inline constexpr std::string_view kCellsGroup = "Sheet cells";
// What a plain search returns at most.
inline constexpr std::size_t kSearchLimit = 256;

// The keys an update wrote, by sheet identity: the sheet's own result and its cells' (row and column
// packed, ascending: reading order), so that a sheet's vanished cells are found without walking every
// key, and a hit's cell is known to still have its result.
struct SearchKeyTable {
  mutable std::shared_mutex lock;
  std::map<std::string, std::vector<std::uint64_t>> sheets;
};

struct SheetsSearchCatalog {
  std::shared_ptr<const std::string> name = std::make_shared<const std::string>(kSearchProviderName);
  kesp_ui::search::provider::SearchCatalog index{std::string(kSearchProviderName)};
  std::shared_ptr<SearchKeyTable> keys = std::make_shared<SearchKeyTable>();
};

// A new catalog with no entries.
SheetsSearchCatalog sheets_search_catalog();

// Which search entries a refresh changed: every entry, or by sheet identity the whole entry or only
// some of its cells. The catalog then writes only those, and ends up as a full update would leave it.
struct SearchChanges {
  // A sheet's changed cells as the lists they were noted in, each shared with whoever made it, never
  // written again while shared: a refresh hands over the evaluation's own list of the cells it computed
  // (a column of running sums changes hundreds of thousands) without copying it.
  using CellLists = std::vector<std::shared_ptr<const std::vector<model::CellRef>>>;

  bool all = false;
  std::map<std::string, std::optional<CellLists>> sheets;  // absent: the whole sheet

  static SearchChanges everything() { return SearchChanges{.all = true, .sheets = {}}; }
  void note_sheet(const std::string& sheet_id) { sheets[sheet_id].reset(); }
  // `cells` in reading order, each once.
  void note_cells(const std::string& sheet_id, std::shared_ptr<const std::vector<model::CellRef>> cells);
  bool empty() const { return !all && sheets.empty(); }
};

// Every cell of the lists once, in reading order.
std::vector<model::CellRef> cells_of(const SearchChanges::CellLists& lists);

// Writes the results of the changed entries by key and removes the keys of sheets and cells that are
// gone. With `SearchChanges::everything()` every entry is written and every key not written is removed.
// Once `stop` is requested nothing more is written, and the catalog is left part-way.
void update_search_catalog(SheetsSearchCatalog& catalog, const std::vector<SheetSearchEntry>& entries,
                           const SearchChanges& changes, std::stop_token stop = {});

// One update of the catalog, holding the key table's write lock until it goes: a sheet at a time, its
// cells handed over as they are read (in blocks of any size), so that a large sheet's results never all
// exist at once outside the catalog. A result equal to the stored one changes nothing. Once `stop` is
// requested nothing more is written.
//
//   SearchCatalogWriter writer(catalog);
//   writer.begin_sheet(entry, true);   // the whole sheet
//   writer.write_cells(block);         // every cell, in reading order
//   writer.end_sheet();                // its cells not written now are removed
// The texts that every cell result of one sheet holds around its column and row: its key is
// `key_prefix` then "{col}:{row}", its action `action_before`, the key, then `action_after`. Building
// them around two numbers costs a sheet of a million cells a few million formatted texts less.
struct CellResultForm {
  std::string key_prefix;
  std::string action_before;
  std::string action_after;
};

class SearchCatalogWriter {
 public:
  explicit SearchCatalogWriter(SheetsSearchCatalog& catalog, std::stop_token stop = {});
  ~SearchCatalogWriter();
  SearchCatalogWriter(const SearchCatalogWriter&) = delete;
  SearchCatalogWriter& operator=(const SearchCatalogWriter&) = delete;

  // Whether the catalog holds the sheet's results.
  bool holds_sheet(const std::string& sheet_id) const;
  // Writes the result of the sheet that `sheet` names (its cells are not read) and starts on its cells:
  // every one of them when `whole`, otherwise only those updated.
  void begin_sheet(const SheetSearchEntry& sheet, bool whole);
  void write_cells(std::span<const SearchCell> cells);
  // One cell as the sheet has it now; absent when it has no input, which removes its result. Only for a
  // sheet begun not whole.
  void update_cell(model::CellRef ref, const std::optional<SearchCell>& cell);
  // After a whole sheet, its cells written before and not now are removed.
  void end_sheet();
  // Every result of a sheet that is gone.
  void remove_sheet(const std::string& sheet_id);
  void remove_sheets_except(const std::set<std::string_view>& kept);

 private:
  // The results of `cells` go into the catalog.
  void write_results(std::span<const SearchCell> cells);
  void note_written(const SearchCell& cell);
  // The cells updated so far go into the catalog in one batch. A cell is either written or removed in
  // one update, never both, so the removals need not wait for this.
  void flush();
  void remove_cell(const std::string& sheet_id, std::uint64_t cell);
  void remove_cells(const std::string& sheet_id, std::span<const std::uint64_t> cells);

  // Cells whose results go into the catalog at once: a bounded batch keeps a large sheet's results from
  // all existing at once.
  static constexpr std::size_t kBatch = 16384;

  SheetsSearchCatalog& catalog_;
  std::stop_token stop_;
  std::unique_lock<std::shared_mutex> keys_lock_;
  std::map<std::string, std::vector<std::uint64_t>>& table_;
  SheetSearchEntry sheet_;  // the sheet begun, without its cells
  std::optional<CellResultForm> form_;  // how its cells' keys and actions read
  bool whole_ = false;
  std::vector<std::uint64_t>* known_ = nullptr;  // its cells in the table
  std::vector<std::uint64_t> written_;           // its cells written (when not whole, those new to it)
  std::vector<std::uint64_t> cleared_;           // its cells removed
  std::vector<SearchCell> pending_;  // cells updated one by one, not yet written
};

// The results an entry gives, exactly as the catalog stores them.
kesp_ui::search::provider::SearchResult sheet_search_result(const SheetSearchEntry& entry);
kesp_ui::search::provider::SearchResult cell_search_result(const SheetSearchEntry& entry, const SearchCell& cell);

class SheetsSearchProvider final : public kesp_ui::search::provider::SearchProvider {
 public:
  explicit SheetsSearchProvider(const SheetsSearchCatalog& catalog) : catalog_(catalog) {}

  std::optional<std::string> description() const override { return std::nullopt; }
  std::string name() const override { return *catalog_.name; }
  std::optional<std::uint64_t> statistics() const override;
  bool cursor_is_current(const kesp_ui::search::provider::SearchCursor& cursor) const override;
  std::vector<kesp_ui::search::provider::SearchResult> search(std::string_view query) const override;
  std::vector<kesp_ui::search::provider::SearchResult> search_limited(std::string_view query,
                                                                      std::size_t limit) const override;
  kesp_ui::search::provider::SearchPage query_page(std::string_view query,
                                                   const std::optional<kesp_ui::search::provider::SearchCursor>& after,
                                                   std::size_t page_size) const override;
  // A cell hit whose key the last update wrote and whose action opens that same cell: the cell's
  // resource with "Open cell". Nothing for sheet hits, cleared cells and foreign actions.
  std::optional<kesp_actions::Resource> open_search_hit(
      const kesp_ui::search::provider::SearchResult& hit) const override;

 private:
  SheetsSearchCatalog catalog_;  // shared handles
};

// The resource at `address` while what it names exists: a resource of the tree (a sheet or a range
// only while its sheet exists), or a cell "sheets.cell:{sheet}:{col}:{row}" of an existing sheet with
// exactly those three parts, a column below 16,384 and a row below 1,048,576.
std::optional<kesp_actions::Resource> resolve_resource_address(const WorkbookModel& workbook,
                                                               const grid::GridView& view,
                                                               const crdt::Document& doc, std::string_view address);

// Every resource of the workbook: its resource tree flattened.
std::vector<kesp_actions::Resource> workbook_resources(const WorkbookModel& workbook, const grid::GridView& view,
                                                       const crdt::Document& doc);

// The resource tree flattened in depth-first order, each resource without its children.
std::vector<kesp_actions::Resource> list_resources(std::vector<kesp_actions::Resource> tree);

}  // namespace sheets::app
