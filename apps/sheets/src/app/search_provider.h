// The workbook in the suite's global search: the search provider "Sheets", whose index is the toolkit's
// search catalog, filled from the refresh's search entries. A sheet is found by its name (group
// "Sheets"); a cell by its A1 name, "Sheet!A1", its input and its shown value (group "Sheet cells").
// Hits open the sheet or the cell through their action address ("sheets.cell:{sheet}:{col}:{row}#open").
//
// The provider holds reference-counted copies of the catalog's handles (the index and two tables of the
// application's own, each behind a reader-writer lock), so the suite searches from its threads what the
// search worker (app/search_worker.h) last wrote. An update writes results by key and removes the keys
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
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <crdt/document.h>
#include <kesp_actions/resource.h>
#include <kesp_ui/search_catalog.h>

#include "app/search_entries.h"
#include "model/cell_ref.h"

namespace sheets::app {

inline constexpr std::string_view kSearchProviderName = "Sheets";
inline constexpr std::string_view kSheetsGroup = "Sheets";
inline constexpr std::string_view kCellsGroup = "Sheet cells";
// What a plain search returns at most.
inline constexpr std::size_t kSearchLimit = 256;

struct CellLocation {
  std::string sheet_id;
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  friend bool operator==(const CellLocation&, const CellLocation&) = default;
};

// The keys an update wrote, by sheet identity: the sheet's own result and its cells' (packed column and
// row), so that a sheet's vanished cells are found without walking every key.
struct SearchKeyTable {
  mutable std::shared_mutex lock;
  std::map<std::string, std::unordered_set<std::uint64_t>> sheets;
};

// The cell results' keys and where each cell is.
struct CellLocationTable {
  mutable std::shared_mutex lock;
  std::unordered_map<std::string, CellLocation> cells;
};

struct SheetsSearchCatalog {
  std::shared_ptr<const std::string> name = std::make_shared<const std::string>(kSearchProviderName);
  kesp_ui::search::provider::SearchCatalog index{std::string(kSearchProviderName)};
  std::shared_ptr<SearchKeyTable> keys = std::make_shared<SearchKeyTable>();
  std::shared_ptr<CellLocationTable> locations = std::make_shared<CellLocationTable>();
};

// A new catalog with no entries.
SheetsSearchCatalog sheets_search_catalog();

// Which search entries a refresh changed: every entry, or by sheet identity the whole entry or only
// some of its cells. The catalog then writes only those, and ends up as a full update would leave it.
struct SearchChanges {
  bool all = false;
  std::map<std::string, std::optional<std::vector<model::CellRef>>> sheets;  // absent: the whole sheet

  static SearchChanges everything() { return SearchChanges{.all = true, .sheets = {}}; }
  void note_sheet(const std::string& sheet_id) { sheets[sheet_id].reset(); }
  void note_cells(const std::string& sheet_id, const std::vector<model::CellRef>& cells);
  bool empty() const { return !all && sheets.empty(); }
};

// Writes the results of the changed entries by key and removes the keys of sheets and cells that are
// gone. With `SearchChanges::everything()` every entry is written and every key not written is removed.
// Once `stop` is requested nothing more is written, and the catalog is left part-way.
void update_search_catalog(SheetsSearchCatalog& catalog, const std::vector<SheetSearchEntry>& entries,
                           const SearchChanges& changes, std::stop_token stop = {});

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

class SheetsApp;

// The resource at `address` while what it names exists: a resource of the tree (a sheet or a range
// only while its sheet exists), or a cell "sheets.cell:{sheet}:{col}:{row}" of an existing sheet with
// exactly those three parts, a column below 16,384 and a row below 1,048,576.
std::optional<kesp_actions::Resource> resolve_resource_address(const SheetsApp& app, const crdt::Document& doc,
                                                               std::string_view address);

// The resource tree flattened in depth-first order, each resource without its children.
std::vector<kesp_actions::Resource> list_resources(std::vector<kesp_actions::Resource> tree);

}  // namespace sheets::app
