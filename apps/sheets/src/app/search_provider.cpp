/*
 * Keeps the suite's search catalog for the workbook in step with the search entries, and answers
 * the suite's searches and address lookups. update_search_catalog turns a SearchChanges into
 * CatalogWriter calls. The writer holds both tables' write locks for the whole update, writes
 * sheet and cell results in batches, and removes the keys the key table recorded that the entries
 * no longer produce. Queries go to the catalog index, and opening a hit reads the location table
 * under a shared lock. Addresses are looked up in the resource tree first, then parsed as cell
 * addresses with bound and sheet checks.
 */
#include "app/search_provider.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "actions/addresses.h"
#include "actions/resource_tree.h"
#include "app/command_list.h"
#include "app/sheets_app.h"
#include "doc/sheet_list.h"
#include "model/ascii.h"
#include "model/numeric.h"

namespace sheets::app {

namespace search = kesp_ui::search;
using search::provider::SearchResult;

namespace {

// The column goes in the high 32 bits and the row in the low 32. For example, column 2 and row 5
// pack to 0x0000'0002'0000'0005, and the two functions below split that back into 2 and 5.
std::uint64_t packed(std::uint32_t col, std::uint32_t row) { return (std::uint64_t{col} << 32) | row; }
std::uint32_t packed_col(std::uint64_t cell) { return static_cast<std::uint32_t>(cell >> 32); }
std::uint32_t packed_row(std::uint64_t cell) { return static_cast<std::uint32_t>(cell & 0xFFFF'FFFFu); }

const SearchCell* find_cell(const SheetSearchEntry& entry, model::CellRef ref) {
  // The binary search needs entry.cells sorted in reading order (row, then column). It gives null
  // when the cell has no search cell.
  const auto it = std::lower_bound(entry.cells.begin(), entry.cells.end(), ref, [](const SearchCell& cell, model::CellRef r) {
    return cell.row != r.row ? cell.row < r.row : cell.col < r.col;
  });
  return it != entry.cells.end() && it->col == ref.col && it->row == ref.row ? &*it : nullptr;
}

// One update under the two tables' write locks.
class CatalogWriter {
 public:
  // Both write locks are taken here, keys first and then locations, and are held until the writer
  // is destroyed, so readers never see the two tables half-updated.
  CatalogWriter(SheetsSearchCatalog& catalog, std::stop_token stop)
      : catalog_(catalog),
        stop_(std::move(stop)),
        keys_lock_(catalog.keys->lock),
        locations_lock_(catalog.locations->lock),
        table_(catalog.keys->sheets),
        locations_(catalog.locations->cells) {}

  // The sheet's result and every cell's; the sheet's cells written before and not now are removed.
  void write_whole(const SheetSearchEntry& entry) {
    // The sheet's own result is rewritten every time, because its name may have changed.
    catalog_.index.insert_or_replace(sheet_search_result(entry));
    std::unordered_set<std::uint64_t> present;
    present.reserve(entry.cells.size());
    for (const SearchCell& cell : entry.cells) {
      write_cell(entry, cell);
      present.insert(packed(cell.col, cell.row));
    }
    flush();
    // Any cell recorded for this sheet by an earlier update that this entry did not produce has
    // its result and location removed.
    if (const auto old = table_.find(entry.sheet_id); old != table_.end()) {
      for (const std::uint64_t cell : old->second) {
        if (!present.contains(cell)) remove_cell(entry.sheet_id, cell);
      }
    }
    table_[entry.sheet_id] = std::move(present);
  }

  // Only these cells of a sheet whose results are in the catalog already.
  void write_cells(const SheetSearchEntry& entry, const std::vector<model::CellRef>& cells) {
    // A sheet the table has never recorded has no earlier keys to reconcile, so it is written
    // whole.
    const auto known = table_.find(entry.sheet_id);
    if (known == table_.end()) {
      write_whole(entry);
      return;
    }
    catalog_.index.insert_or_replace(sheet_search_result(entry));
    for (const model::CellRef ref : cells) {
      // A cell still in the entry is written and recorded. A cell gone from the entry is removed
      // only if the table had recorded it, so cells that were never written cost nothing.
      if (const SearchCell* cell = find_cell(entry, ref)) {
        write_cell(entry, *cell);
        known->second.insert(packed(ref.col, ref.row));
      } else if (known->second.erase(packed(ref.col, ref.row)) > 0) {
        remove_cell(entry.sheet_id, packed(ref.col, ref.row));
      }
    }
    flush();
  }

  // Every result of a sheet that is gone.
  void remove_sheet(const std::string& sheet_id) {
    const auto it = table_.find(sheet_id);
    // A sheet with no recorded keys never had results written, so there is nothing to remove.
    if (it == table_.end()) return;
    catalog_.index.remove(actions::sheet_address_text(sheet_id));
    for (const std::uint64_t cell : it->second) remove_cell(sheet_id, cell);
    table_.erase(it);
  }

  // The result is a copy, so the caller can call remove_sheet, which erases from table_, while
  // walking it.
  std::vector<std::string> written_sheets() const {
    std::vector<std::string> ids;
    for (const auto& [id, cells] : table_) ids.push_back(id);
    return ids;
  }

 private:
  void write_cell(const SheetSearchEntry& entry, const SearchCell& cell) {
    // Once a stop is requested, no more results are added to the batch.
    if (stop_.stop_requested()) return;
    SearchResult result = cell_search_result(entry, cell);
    // Each location is keyed by the result's key, which is what open_search_hit looks up.
    locations_.insert_or_assign(result.key, CellLocation{entry.sheet_id, cell.col, cell.row});
    pending_.push_back(std::move(result));
    // With 10,000 cells, batches go out at 4096 and 8192, and the remaining 1808 go out in the
    // caller's final flush.
    if (pending_.size() == kBatch) flush();
  }

  // The cells' results written so far go into the catalog in one batch. A cell is either written or
  // removed in one update, never both, so the removals need not wait for this.
  void flush() {
    // pending_ is cleared after the move so it starts the next batch empty.
    catalog_.index.insert_or_replace_all(std::move(pending_));
    pending_.clear();
  }

  // Results built before they go into the catalog: a bounded batch keeps a large sheet's results from
  // all existing at once.
  static constexpr std::size_t kBatch = 4096;

  void remove_cell(const std::string& sheet_id, std::uint64_t cell) {
    // The key is rebuilt from the sheet id and the unpacked cell, the same way cell_search_result
    // builds it.
    const std::string key = actions::cell_address_text(sheet_id, packed_col(cell), packed_row(cell));
    catalog_.index.remove(key);
    locations_.erase(key);
  }

  SheetsSearchCatalog& catalog_;
  std::stop_token stop_;
  std::vector<SearchResult> pending_;
  std::unique_lock<std::shared_mutex> keys_lock_;
  std::unique_lock<std::shared_mutex> locations_lock_;
  std::map<std::string, std::unordered_set<std::uint64_t>>& table_;
  std::unordered_map<std::string, CellLocation>& locations_;
};

const kesp_actions::Resource* find_resource(const std::vector<kesp_actions::Resource>& resources,
                                            std::string_view address) {
  // Depth-first search through the children, returning the first resource whose address matches.
  for (const kesp_actions::Resource& resource : resources) {
    if (resource.address == address) return &resource;
    if (const kesp_actions::Resource* found = find_resource(resource.children, address)) return found;
  }
  return nullptr;
}

// A part of an address that is a plain decimal number below `limit`.
std::optional<std::uint32_t> address_number(std::string_view part, std::uint32_t limit) {
  // The digit check rejects signs, spaces and empty parts. With a limit of 16384, "12" gives 12,
  // while "" or "-1" give nothing, and a value equal to the limit is rejected too.
  if (part.empty() || !std::all_of(part.begin(), part.end(), model::is_ascii_digit)) return std::nullopt;
  const std::optional<std::int64_t> value = model::parse_decimal_i64(part);
  if (!value || *value >= limit) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

bool sheet_exists(const crdt::Document& doc, std::string_view sheet_id) {
  return doc::find_sheet_index(doc, sheet_id).has_value();
}

void flatten_into(std::vector<kesp_actions::Resource>& out, kesp_actions::Resource resource) {
  // The children are moved out first, so each resource is pushed without them and is followed by
  // its descendants in preorder.
  std::vector<kesp_actions::Resource> children = std::move(resource.children);
  resource.children.clear();
  out.push_back(std::move(resource));
  for (kesp_actions::Resource& child : children) flatten_into(out, std::move(child));
}

}  // namespace

SheetsSearchCatalog sheets_search_catalog() { return SheetsSearchCatalog{}; }

void SearchChanges::note_cells(const std::string& sheet_id, const std::vector<model::CellRef>& cells) {
  // An empty list adds nothing, not even the sheet. A sheet already noted as whole (nullopt) stays
  // whole. Duplicate cells are kept.
  if (cells.empty()) return;
  const auto [it, added] = sheets.try_emplace(sheet_id, std::vector<model::CellRef>{});
  if (!it->second) return;  // the whole sheet already
  it->second->insert(it->second->end(), cells.begin(), cells.end());
}

// A sheet's result has no text and is found by its name alone.
SearchResult sheet_search_result(const SheetSearchEntry& entry) {
  return SearchResult{.key = actions::sheet_address_text(entry.sheet_id),
                      .group = std::string(kSheetsGroup),
                      .title = entry.name,
                      .text = std::nullopt,
                      .indexed_text = entry.name,
                      .action = search::action_text(actions::sheet_open_entry(entry.sheet_id))};
}

SearchResult cell_search_result(const SheetSearchEntry& entry, const SearchCell& cell) {
  std::string a1 = model::cell_a1_name(cell.col, cell.row);
  std::string title = fmt::format("{}!{}", entry.name, a1);
  // The text is the raw input alone when the shown value is empty or equal to it; otherwise it is
  // "shown · raw".
  std::string text = cell.shown.empty() || cell.shown == cell.raw ? cell.raw : fmt::format("{} · {}", cell.shown, cell.raw);
  std::string indexed;
  // The indexed text is A1 name, title and raw input, each followed by a NUL, then the shown
  // value. For example, "B3\0Sales!B3\0=A1*2\0" followed by the shown text. The 3 reserved bytes
  // are the separators.
  indexed.reserve(a1.size() + title.size() + cell.raw.size() + cell.shown.size() + 3);
  for (const std::string_view part : {std::string_view(a1), std::string_view(title), std::string_view(cell.raw)}) {
    indexed.append(part);
    indexed.push_back('\0');
  }
  indexed.append(cell.shown);
  return SearchResult{.key = actions::cell_address_text(entry.sheet_id, cell.col, cell.row),
                      .group = std::string(kCellsGroup),
                      .title = std::move(title),
                      .text = std::move(text),
                      .indexed_text = std::move(indexed),
                      .action = search::action_text(actions::cell_open_entry(entry.sheet_id, cell.col, cell.row))};
}

void update_search_catalog(SheetsSearchCatalog& catalog, const std::vector<SheetSearchEntry>& entries,
                           const SearchChanges& changes, std::stop_token stop) {
  // With nothing changed, no locks are taken at all.
  if (changes.empty()) return;
  CatalogWriter writer(catalog, std::move(stop));
  const auto entry_of = [&](std::string_view sheet_id) -> const SheetSearchEntry* {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const SheetSearchEntry& entry) { return entry.sheet_id == sheet_id; });
    return it == entries.end() ? nullptr : &*it;
  };
  // In a full update every entry is written whole, then every sheet the table recorded but the
  // entries lack is removed. present holds views into entries, which outlive this block.
  if (changes.all) {
    std::set<std::string_view> present;
    for (const SheetSearchEntry& entry : entries) {
      writer.write_whole(entry);
      present.insert(entry.sheet_id);
    }
    for (const std::string& sheet_id : writer.written_sheets()) {
      if (!present.contains(sheet_id)) writer.remove_sheet(sheet_id);
    }
    return;
  }
  // Per sheet: a sheet with no entry is removed, a list of cells rewrites only those cells, and
  // nullopt rewrites the whole sheet.
  for (const auto& [sheet_id, cells] : changes.sheets) {
    const SheetSearchEntry* entry = entry_of(sheet_id);
    if (entry == nullptr) {
      writer.remove_sheet(sheet_id);
    } else if (cells) {
      writer.write_cells(*entry, *cells);
    } else {
      writer.write_whole(*entry);
    }
  }
}

// The count of results stored in the index.
std::optional<std::uint64_t> SheetsSearchProvider::statistics() const { return catalog_.index.stats().results; }

bool SheetsSearchProvider::cursor_is_current(const search::provider::SearchCursor& cursor) const {
  return catalog_.index.cursor_is_current(cursor);
}

std::vector<SearchResult> SheetsSearchProvider::search(std::string_view query) const {
  // A plain search is capped at kSearchLimit hits.
  return catalog_.index.search_limited(query, kSearchLimit);
}

std::vector<SearchResult> SheetsSearchProvider::search_limited(std::string_view query, std::size_t limit) const {
  return catalog_.index.search_limited(query, limit);
}

search::provider::SearchPage SheetsSearchProvider::query_page(std::string_view query,
                                                              const std::optional<search::provider::SearchCursor>& after,
                                                              std::size_t page_size) const {
  return catalog_.index.query_page(query, after, page_size);
}

std::optional<kesp_actions::Resource> SheetsSearchProvider::open_search_hit(const SearchResult& hit) const {
  std::optional<CellLocation> location;
  {
    std::shared_lock lock(catalog_.locations->lock);
    if (const auto it = catalog_.locations->cells.find(hit.key); it != catalog_.locations->cells.end()) {
      location = it->second;
    }
  }
  if (!location) return std::nullopt;
  const kesp_actions::ActionAddress entry = actions::cell_open_entry(location->sheet_id, location->col, location->row);
  // The hit's action must be exactly the open action of the cell at that key; otherwise nothing is
  // opened.
  if (hit.action_address() != entry) return std::nullopt;
  return actions::cell_open_resource(location->sheet_id, location->col, location->row);
}

std::optional<kesp_actions::Resource> resolve_resource_address(const SheetsApp& app, const crdt::Document& doc,
                                                               std::string_view address) {
  // The tree is rebuilt from the command list and document on every call.
  const std::vector<kesp_actions::Resource> tree = actions::build_resource_tree(command_list(app), doc);
  if (const kesp_actions::Resource* found = find_resource(tree, address)) {
    // rest_after drops the kind and the one separator character after it. For a range, the sheet
    // id is the text before the rest's first colon.
    const auto rest_after = [&](std::string_view kind) { return address.substr(kind.size() + 1); };
    if (found->kind == actions::kSheetKind && !sheet_exists(doc, rest_after(actions::kSheetKind))) return std::nullopt;
    if (found->kind == actions::kRangeKind) {
      const std::string_view rest = rest_after(actions::kRangeKind);
      if (!sheet_exists(doc, rest.substr(0, rest.find(':')))) return std::nullopt;
    }
    return *found;
  }
  // An address that is not in the tree is tried as a cell address. The cell-kind prefix followed
  // by "s1:2:5" splits into the parts "s1", "2" and "5". A sheet id containing a colon gives more
  // than three parts and is rejected.
  const std::string cell_prefix = fmt::format("{}:", actions::kCellKind);
  if (!address.starts_with(cell_prefix)) return std::nullopt;
  std::vector<std::string_view> parts;
  for (std::string_view rest = address.substr(cell_prefix.size());;) {
    const std::size_t colon = rest.find(':');
    parts.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (parts.size() != 3 || !sheet_exists(doc, parts[0])) return std::nullopt;
  // The column must be below kMaxColumns and the row below kMaxRows.
  const std::optional<std::uint32_t> col = address_number(parts[1], model::kMaxColumns);
  const std::optional<std::uint32_t> row = address_number(parts[2], model::kMaxRows);
  if (!col || !row) return std::nullopt;
  return actions::cell_open_resource(parts[0], *col, *row);
}

std::vector<kesp_actions::Resource> list_resources(std::vector<kesp_actions::Resource> tree) {
  std::vector<kesp_actions::Resource> out;
  for (kesp_actions::Resource& resource : tree) flatten_into(out, std::move(resource));
  return out;
}

// ---- the application object's operations

std::vector<kesp_actions::Resource> SheetsApp::resource_list(const kesp_ui::State& state) const {
  // The whole tree is built from the state's document and then flattened.
  return list_resources(actions::build_resource_tree(command_list(*this), state.document));
}

std::optional<kesp_actions::Resource> SheetsApp::open_resource(const kesp_ui::State& state,
                                                                std::string_view address) const {
  return resolve_resource_address(*this, state.document, address);
}

std::vector<kesp_ui::search::provider::SearchProviderHandle> SheetsApp::shared_handles() const {
  // The provider copies the catalog's shared handles, so it searches the same index and tables
  // that the worker writes.
  return {std::make_shared<const SheetsSearchProvider>(search.catalog)};
}

}  // namespace sheets::app
