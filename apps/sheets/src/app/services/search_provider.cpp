/*
 * Keeps the sheets' search catalog in step with the workbook and answers search and resource
 * lookups. For each sheet, update_search_catalog drives a SearchCatalogWriter through begin_sheet,
 * then write_cells or update_cell, then end_sheet. The writer builds results in batches and also
 * keeps a key table of sorted, packed cells per sheet, so later updates know which results exist
 * and which to remove. SheetsSearchProvider forwards queries to the catalog's index, and
 * open_search_hit reads the same key table under a shared lock to accept only cells still listed.
 * The last free functions resolve and flatten the resource tree built from the command list and
 * document.
 */
#include "app/services/search_provider.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/core.h>

#include "actions/addresses.h"
#include "actions/resource_tree.h"
#include "app/command_list.h"
#include "doc/sheet_list.h"
#include "formula/cell_values.h"
#include "model/ascii.h"
#include "model/numeric.h"

namespace sheets::app {

namespace search = kesp_ui::search;
using search::provider::SearchResult;

namespace {

// A cell as the key table holds it: row, then column, so that numeric order is reading order.
std::uint64_t packed(std::uint32_t col, std::uint32_t row) { return (std::uint64_t{row} << 32) | col; }
// Inverse of packed, with the row in the high 32 bits and the column in the low 32. For example,
// column 3, row 1 packs to (1 << 32) | 3, which sorts after column 99, row 0.
std::uint32_t packed_row(std::uint64_t cell) { return static_cast<std::uint32_t>(cell >> 32); }
std::uint32_t packed_col(std::uint64_t cell) { return static_cast<std::uint32_t>(cell & 0xFFFF'FFFFu); }

// Requires cells sorted ascending, as the key table keeps them and sort_unique leaves them.
bool holds_cell(const std::vector<std::uint64_t>& cells, std::uint64_t cell) {
  return std::binary_search(cells.begin(), cells.end(), cell);
}

// Skips the sort when the cells are already sorted, then drops duplicates.
void sort_unique(std::vector<std::uint64_t>& cells) {
  if (!std::is_sorted(cells.begin(), cells.end())) std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

// Binary search that needs entry.cells in reading order, row then column, as SheetSearchEntry
// states; nullptr when the cell has no entry.
const SearchCell* find_cell(const SheetSearchEntry& entry, model::CellRef ref) {
  const auto it = std::lower_bound(entry.cells.begin(), entry.cells.end(), ref, [](const SearchCell& cell, model::CellRef r) {
    return cell.row != r.row ? cell.row < r.row : cell.col < r.col;
  });
  return it != entry.cells.end() && it->col == ref.col && it->row == ref.row ? &*it : nullptr;
}

// A part of an address that is a plain decimal number below `limit`.
std::optional<std::uint32_t> address_number(std::string_view part, std::uint32_t limit) {
  // Digits only, so signs, spaces and empty parts are rejected; a digit string too long to parse
  // also gives nothing.
  if (part.empty() || !std::all_of(part.begin(), part.end(), model::is_ascii_digit)) return std::nullopt;
  const std::optional<std::int64_t> value = model::parse_decimal_i64(part);
  // limit is exclusive.
  if (!value || *value >= limit) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// Where a cell's key (`actions::cell_address_text`) points: the sheet identity is all before the last
// two parts, so that an identity holding a colon reads back as written.
struct KeyLocation {
  std::string_view sheet_id;
  std::uint32_t col = 0;
  std::uint32_t row = 0;
};
// Reads "{kCellKind}:{sheet}:{col}:{row}" from the right, so "{kCellKind}:a:b:3:7" gives sheet
// "a:b", column 3, row 7. The returned sheet_id views into key.
std::optional<KeyLocation> cell_key_location(std::string_view key) {
  const std::string prefix = fmt::format("{}:", actions::kCellKind);
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  const std::size_t row_at = key.rfind(':');
  // row_at == 0 is rejected before row_at - 1 could wrap around.
  if (row_at == std::string_view::npos || row_at == 0) return std::nullopt;
  const std::size_t col_at = key.rfind(':', row_at - 1);
  if (col_at == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint32_t> col = address_number(key.substr(col_at + 1, row_at - col_at - 1), model::kMaxColumns);
  const std::optional<std::uint32_t> row = address_number(key.substr(row_at + 1), model::kMaxRows);
  if (!col || !row) return std::nullopt;
  return KeyLocation{key.substr(0, col_at), *col, *row};
}

// Depth-first with parents before children; the first resource with the address wins.
const kesp_actions::Resource* find_resource(const std::vector<kesp_actions::Resource>& resources,
                                            std::string_view address) {
  for (const kesp_actions::Resource& resource : resources) {
    if (resource.address == address) return &resource;
    if (const kesp_actions::Resource* found = find_resource(resource.children, address)) return found;
  }
  return nullptr;
}

bool sheet_exists(const crdt::Document& doc, std::string_view sheet_id) {
  return doc::find_sheet_index(doc, sheet_id).has_value();
}

// Pre-order flattening: each resource is pushed without its children, and its descendants follow
// it.
void flatten_into(std::vector<kesp_actions::Resource>& out, kesp_actions::Resource resource) {
  std::vector<kesp_actions::Resource> children = std::move(resource.children);
  resource.children.clear();
  out.push_back(std::move(resource));
  for (kesp_actions::Resource& child : children) flatten_into(out, std::move(child));
}

// The key of the cell into `key`, whose room is kept.
void assign_cell_key(std::string& key, const CellResultForm& form, std::uint32_t col, std::uint32_t row) {
  // 24 chars hold the at most 10 digits of any 32-bit number, so to_chars succeeds and its ptr
  // marks the end.
  std::array<char, 24> digits{};
  key.assign(form.key_prefix);
  key.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), col).ptr);
  key.push_back(':');
  key.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), row).ptr);
}

// Reserves room for the prefix, two 10-digit numbers and the colon.
std::string cell_key_text(const CellResultForm& form, std::uint32_t col, std::uint32_t row) {
  std::string key;
  key.reserve(form.key_prefix.size() + 21);
  assign_cell_key(key, form, col, row);
  return key;
}

// The form of a sheet's cell results, read off the keys and actions of two cells whose numbers hold
// every digit; none when those do not read so (an identity that the action writes escaped).
std::optional<CellResultForm> cell_result_form(std::string_view sheet_id) {
  // The key prefix is the (0, 0) key with its trailing "0:0" cut off, keeping the colon before it.
  // The action is split into the text before and after the key found inside it.
  const std::string zero = actions::cell_address_text(sheet_id, 0, 0);
  if (!zero.ends_with(":0:0")) return std::nullopt;
  CellResultForm form{zero.substr(0, zero.size() - 3), {}, {}};
  const std::string action = search::action_text(actions::cell_open_entry(sheet_id, 0, 0));
  const std::size_t at = action.find(zero);
  if (at == std::string::npos) return std::nullopt;
  form.action_before = action.substr(0, at);
  form.action_after = action.substr(at + zero.size());
  // Both the key and the action must match for (0, 0) and for (13579, 2468), or the form is
  // refused and callers build each cell's texts through actions.
  for (const auto& [col, row] : {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {13579, 2468}}) {
    const std::string key = cell_key_text(form, col, row);
    if (key != actions::cell_address_text(sheet_id, col, row) ||
        form.action_before + key + form.action_after != search::action_text(actions::cell_open_entry(sheet_id, col, row))) {
      return std::nullopt;
    }
  }
  return form;
}

// The cell's result written into `out`, whose texts keep their room: a writer that fills the same
// results block after block allocates nothing once they have grown.
void assign_cell_result(SearchResult& out, const SheetSearchEntry& entry, const SearchCell& cell,
                        const CellResultForm* form) {
  // The title is "{sheet name}!{A1}". The text is the raw input alone when shown is empty or equal
  // to it, else "{shown} · {raw}", such as "$1,234.50 · 1234.5".
  const std::string a1 = model::cell_a1_name(cell.col, cell.row);
  out.title.assign(entry.name).append(1, '!').append(a1);
  if (!out.text) out.text.emplace();
  if (cell.shown.empty() || cell.shown == cell.raw) {
    out.text->assign(cell.raw);
  } else {
    out.text->assign(cell.shown).append(" · ").append(cell.raw);
  }
  // The indexed text is the A1 name, title, raw input and shown text, each but the last followed
  // by a NUL separator.
  out.indexed_text.clear();
  for (const std::string_view part : {std::string_view(a1), std::string_view(out.title), std::string_view(cell.raw)}) {
    out.indexed_text.append(part);
    out.indexed_text.push_back('\0');
  }
  out.indexed_text.append(cell.shown);
  // With a form, the key and action are assembled into the existing strings; without one, the
  // actions functions build them afresh.
  if (form) {
    assign_cell_key(out.key, *form, cell.col, cell.row);
    out.action.assign(form->action_before).append(out.key).append(form->action_after);
  } else {
    out.key = actions::cell_address_text(entry.sheet_id, cell.col, cell.row);
    out.action = search::action_text(actions::cell_open_entry(entry.sheet_id, cell.col, cell.row));
  }
  out.group.assign(kCellsGroup);
}

}  // namespace

SheetsSearchCatalog sheets_search_catalog() { return SheetsSearchCatalog{}; }

// A null or empty list is ignored. The first note for a sheet creates an engaged, empty list,
// while a null entry stands for the whole sheet and takes no lists.
void SearchChanges::note_cells(const std::string& sheet_id, std::shared_ptr<const std::vector<model::CellRef>> cells) {
  if (!cells || cells->empty()) return;
  const auto [it, added] = sheets.try_emplace(sheet_id, CellLists{});
  if (!it->second) return;  // the whole sheet already
  it->second->push_back(std::move(cells));
}

// A single list is returned as given; several lists are concatenated, sorted row-major and
// deduplicated.
std::vector<model::CellRef> cells_of(const SearchChanges::CellLists& lists) {
  if (lists.size() == 1) return *lists.front();
  std::vector<model::CellRef> cells;
  for (const auto& list : lists) cells.insert(cells.end(), list->begin(), list->end());
  std::sort(cells.begin(), cells.end(), formula::row_major_less);
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return cells;
}

// Holds a lock on the key table from construction and works on the table directly through table_.
SearchCatalogWriter::SearchCatalogWriter(SheetsSearchCatalog& catalog, std::stop_token stop)
    : catalog_(catalog), stop_(std::move(stop)), keys_lock_(catalog.keys->lock), table_(catalog.keys->sheets) {}

// Writes any results still queued; only end_sheet changes the key table.
SearchCatalogWriter::~SearchCatalogWriter() { flush(); }

bool SearchCatalogWriter::holds_sheet(const std::string& sheet_id) const { return table_.contains(sheet_id); }

// Pending results belong to the previous sheet, so they must be flushed before sheet_ is replaced.
// The sheet's own result is written at once, and known_ points at the table's list for the sheet,
// created empty for a new sheet.
void SearchCatalogWriter::begin_sheet(const SheetSearchEntry& sheet, bool whole) {
  flush();
  sheet_ = SheetSearchEntry{sheet.sheet_id, sheet.name, {}};
  form_ = cell_result_form(sheet_.sheet_id);
  whole_ = whole;
  written_.clear();
  cleared_.clear();
  catalog_.index.insert_or_replace(sheet_search_result(sheet_));
  known_ = &table_[sheet_.sheet_id];
}

// Writes in kBatch slices and stops between slices once a stop is requested. Every cell is still
// noted, but end_sheet then returns before touching the table.
void SearchCatalogWriter::write_cells(std::span<const SearchCell> cells) {
  flush();
  for (std::size_t from = 0; from < cells.size() && !stop_.stop_requested(); from += kBatch) {
    write_results(cells.subspan(from, std::min(cells.size() - from, kBatch)));
  }
  for (const SearchCell& cell : cells) note_written(cell);
}

// A whole sheet records every written cell, since end_sheet replaces the list with them; an update
// records only cells not yet known, ready to merge.
void SearchCatalogWriter::note_written(const SearchCell& cell) {
  const std::uint64_t key = packed(cell.col, cell.row);
  if (whole_ || !holds_cell(*known_, key)) written_.push_back(key);
}

// A present cell is queued and flushed every kBatch. An absent cell is removed now only in update
// mode and only if the table lists it; in whole mode, end_sheet removes absent cells instead.
void SearchCatalogWriter::update_cell(model::CellRef ref, const std::optional<SearchCell>& cell) {
  if (cell) {
    pending_.push_back(*cell);
    if (pending_.size() == kBatch) flush();
    note_written(*cell);
  } else if (!whole_ && holds_cell(*known_, packed(ref.col, ref.row))) {
    remove_cell(sheet_.sheet_id, packed(ref.col, ref.row));
    cleared_.push_back(packed(ref.col, ref.row));
  }
}

// On a stop request this returns before the table's list for the sheet changes.
void SearchCatalogWriter::end_sheet() {
  flush();
  if (stop_.stop_requested()) return;
  sort_unique(written_);
  if (whole_) {
    // What was written before and not now is gone.
    std::vector<std::uint64_t> gone;
    // Both lists are sorted, so set_difference yields the cells written before but not now; known
    // {1,2,3} with written {1,3} removes 2.
    std::set_difference(known_->begin(), known_->end(), written_.begin(), written_.end(), std::back_inserter(gone));
    remove_cells(sheet_.sheet_id, gone);
    *known_ = std::move(written_);
  } else if (!written_.empty() || !cleared_.empty()) {
    // The table changes only when cells come or go, in one merge.
    sort_unique(cleared_);
    // The known cells minus the cleared ones are merged with the written ones, which note_written
    // kept disjoint from known; known {1,2,3}, cleared {2} and written {5} give {1,3,5}.
    std::vector<std::uint64_t> kept;
    // cleared_ holds only known cells, so the count subtracted never exceeds known_'s size.
    kept.reserve(known_->size() + written_.size() - std::min(known_->size(), cleared_.size()));
    std::set_difference(known_->begin(), known_->end(), cleared_.begin(), cleared_.end(), std::back_inserter(kept));
    std::vector<std::uint64_t> merged;
    merged.reserve(kept.size() + written_.size());
    std::merge(kept.begin(), kept.end(), written_.begin(), written_.end(), std::back_inserter(merged));
    *known_ = std::move(merged);
  }
  // Fresh vectors release the storage instead of keeping it for the next sheet.
  written_ = {};
  cleared_ = {};
}

// Removes the sheet's own result, each listed cell result and then its table entry; an unknown
// sheet is ignored.
void SearchCatalogWriter::remove_sheet(const std::string& sheet_id) {
  const auto it = table_.find(sheet_id);
  if (it == table_.end()) return;
  catalog_.index.remove(actions::sheet_address_text(sheet_id));
  remove_cells(sheet_id, it->second);
  table_.erase(it);
}

// Ids are gathered first because remove_sheet erases from table_, which would break iteration over
// it.
void SearchCatalogWriter::remove_sheets_except(const std::set<std::string_view>& kept) {
  std::vector<std::string> gone;
  for (const auto& [id, cells] : table_) {
    if (!kept.contains(id)) gone.push_back(id);
  }
  for (const std::string& id : gone) remove_sheet(id);
}

void SearchCatalogWriter::write_results(std::span<const SearchCell> cells) {
  // A sheet read whole makes hundreds of thousands of results, each a few texts: the catalog makes each
  // where it stores it, on its threads, into texts that keep their room from one result to the next.
  const CellResultForm* form = form_ ? &*form_ : nullptr;
  catalog_.index.insert_or_replace_made(cells.size(), [&](std::size_t i, SearchResult& out) {
    assign_cell_result(out, sheet_, cells[i], form);
  });
}

// Writes the queued results for the current sheet_; it runs before anything that replaces sheet_
// or writes results directly.
void SearchCatalogWriter::flush() {
  if (pending_.empty()) return;
  write_results(pending_);
  pending_.clear();
}

void SearchCatalogWriter::remove_cell(const std::string& sheet_id, std::uint64_t cell) {
  catalog_.index.remove(actions::cell_address_text(sheet_id, packed_col(cell), packed_row(cell)));
}

void SearchCatalogWriter::remove_cells(const std::string& sheet_id, std::span<const std::uint64_t> cells) {
  // A column deleted from a large sheet takes a hundred thousand results with it: their keys go to the
  // catalog a batch at a time, each batch's keys written into the texts of the one before.
  const std::optional<CellResultForm> form = cell_result_form(sheet_id);
  // Holds at most one batch of key strings, reused batch after batch; count limits each span, so
  // leftover keys past it are never sent.
  std::vector<std::string> keys(std::min(cells.size(), kBatch));
  for (std::size_t from = 0; from < cells.size(); from += kBatch) {
    const std::size_t count = std::min(cells.size() - from, kBatch);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t cell = cells[from + i];
      if (form) {
        assign_cell_key(keys[i], *form, packed_col(cell), packed_row(cell));
      } else {
        keys[i] = actions::cell_address_text(sheet_id, packed_col(cell), packed_row(cell));
      }
    }
    catalog_.index.remove_all(std::span<const std::string>(keys.data(), count));
  }
}

// The sheet's own result, titled and indexed by its name, with no text, keyed by the sheet address
// and opening the sheet.
SearchResult sheet_search_result(const SheetSearchEntry& entry) {
  return SearchResult{.key = actions::sheet_address_text(entry.sheet_id),
                      .group = std::string(kSheetsGroup),
                      .title = entry.name,
                      .text = std::nullopt,
                      .indexed_text = entry.name,
                      .action = search::action_text(actions::sheet_open_entry(entry.sheet_id))};
}

// Builds every text through actions, without a form.
SearchResult cell_search_result(const SheetSearchEntry& entry, const SearchCell& cell) {
  SearchResult result;
  assign_cell_result(result, entry, cell, nullptr);
  return result;
}

// Does nothing when there are no changes. With changes.all, each current entry is rewritten whole
// and sheets absent from entries are dropped. Otherwise a changed sheet is removed when it has no
// entry, rewritten whole when its list is null or the table lacks it, or else updated cell by
// cell.
void update_search_catalog(SheetsSearchCatalog& catalog, const std::vector<SheetSearchEntry>& entries,
                           const SearchChanges& changes, std::stop_token stop) {
  if (changes.empty()) return;
  SearchCatalogWriter writer(catalog, std::move(stop));
  const auto write_whole = [&](const SheetSearchEntry& entry) {
    writer.begin_sheet(entry, true);
    writer.write_cells(entry.cells);
    writer.end_sheet();
  };
  if (changes.all) {
    // Views into the entries' ids, which outlive this call.
    std::set<std::string_view> present;
    for (const SheetSearchEntry& entry : entries) {
      write_whole(entry);
      present.insert(entry.sheet_id);
    }
    writer.remove_sheets_except(present);
    return;
  }
  for (const auto& [sheet_id, cells] : changes.sheets) {
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const SheetSearchEntry& e) { return e.sheet_id == sheet_id; });
    if (entry == entries.end()) {
      writer.remove_sheet(sheet_id);
    } else if (!cells || !writer.holds_sheet(sheet_id)) {
      write_whole(*entry);
    } else {
      writer.begin_sheet(*entry, false);
      // Each changed cell is looked up in the fresh entry, and a missing one counts as cleared.
      for (const model::CellRef ref : cells_of(*cells)) {
        const SearchCell* cell = find_cell(*entry, ref);
        writer.update_cell(ref, cell ? std::optional<SearchCell>(*cell) : std::nullopt);
      }
      writer.end_sheet();
    }
  }
}

// The result count reported by the catalog's index.
std::optional<std::uint64_t> SheetsSearchProvider::statistics() const { return catalog_.index.stats().results; }

bool SheetsSearchProvider::cursor_is_current(const search::provider::SearchCursor& cursor) const {
  return catalog_.index.cursor_is_current(cursor);
}

// Capped at kSearchLimit results.
std::vector<SearchResult> SheetsSearchProvider::search(std::string_view query) const {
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

// Only cell hits open. The key must parse, the key table must still list the cell, and the hit's
// action must equal that cell's open entry; sheet hits and any others give nothing.
std::optional<kesp_actions::Resource> SheetsSearchProvider::open_search_hit(const SearchResult& hit) const {
  const std::optional<KeyLocation> location = cell_key_location(hit.key);
  if (!location) return std::nullopt;
  {
    // The shared lock covers only the table lookup; location's sheet_id views into hit.key.
    std::shared_lock lock(catalog_.keys->lock);
    const auto sheet = catalog_.keys->sheets.find(std::string(location->sheet_id));
    if (sheet == catalog_.keys->sheets.end() || !holds_cell(sheet->second, packed(location->col, location->row))) {
      return std::nullopt;
    }
  }
  const kesp_actions::ActionAddress entry = actions::cell_open_entry(location->sheet_id, location->col, location->row);
  if (hit.action_address() != entry) return std::nullopt;
  return actions::cell_open_resource(location->sheet_id, location->col, location->row);
}

// A resource found in the tree built from the command list is returned, but a sheet or range
// resource only if its sheet still exists in doc. Any other address is parsed as a cell.
std::optional<kesp_actions::Resource> resolve_resource_address(const WorkbookModel& workbook,
                                                               const grid::GridView& view,
                                                               const crdt::Document& doc, std::string_view address) {
  const std::vector<kesp_actions::Resource> tree = actions::build_resource_tree(command_list(workbook, view), doc);
  if (const kesp_actions::Resource* found = find_resource(tree, address)) {
    const auto rest_after = [&](std::string_view kind) { return address.substr(kind.size() + 1); };
    if (found->kind == actions::kSheetKind && !sheet_exists(doc, rest_after(actions::kSheetKind))) return std::nullopt;
    if (found->kind == actions::kRangeKind) {
      const std::string_view rest = rest_after(actions::kRangeKind);
      // A range's sheet id is the text up to the first colon after the kind prefix.
      if (!sheet_exists(doc, rest.substr(0, rest.find(':')))) return std::nullopt;
    }
    return *found;
  }
  const std::string cell_prefix = fmt::format("{}:", actions::kCellKind);
  if (!address.starts_with(cell_prefix)) return std::nullopt;
  std::vector<std::string_view> parts;
  // Splits on every colon, so exactly three parts are needed; unlike cell_key_location, a sheet id
  // holding a colon does not resolve here.
  for (std::string_view rest = address.substr(cell_prefix.size());;) {
    const std::size_t colon = rest.find(':');
    parts.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (parts.size() != 3 || !sheet_exists(doc, parts[0])) return std::nullopt;
  const std::optional<std::uint32_t> col = address_number(parts[1], model::kMaxColumns);
  const std::optional<std::uint32_t> row = address_number(parts[2], model::kMaxRows);
  if (!col || !row) return std::nullopt;
  return actions::cell_open_resource(parts[0], *col, *row);
}

// Pre-order, so each resource is followed by its descendants, none keeping children.
std::vector<kesp_actions::Resource> list_resources(std::vector<kesp_actions::Resource> tree) {
  std::vector<kesp_actions::Resource> out;
  for (kesp_actions::Resource& resource : tree) flatten_into(out, std::move(resource));
  return out;
}

std::vector<kesp_actions::Resource> workbook_resources(const WorkbookModel& workbook, const grid::GridView& view,
                                                       const crdt::Document& doc) {
  return list_resources(actions::build_resource_tree(command_list(workbook, view), doc));
}

}  // namespace sheets::app
