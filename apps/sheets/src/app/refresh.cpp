#include "app/refresh.h"

#include <algorithm>

#include "app/derived_sheets.h"
#include "app/locale.h"
#include "app/search_entries.h"
#include "app/search_provider.h"
#include "app/sheets_app.h"
#include "doc/annotations.h"
#include "doc/cells.h"
#include "doc/settings.h"
#include "doc/sheet_list.h"
#include "grid/selection.h"

namespace sheets::app {

namespace {

// Whether the kept sheets are still the document's, in the same order and read with the same currency.
bool same_sheets(crdt::Document& doc, const DerivedSheets& kept, std::uint64_t count, model::Currency currency) {
  if (kept.sheets.size() != count || kept.currency != currency) return false;
  for (std::uint64_t index = 0; index < count; ++index) {
    if (doc::sheet_resource_id(doc, index) != kept.sheets[index].sheet_id) return false;
  }
  return true;
}

// Notes for the search catalog which of a sheet's search cells an update may have changed.
void note_search_change(SearchChanges& changes, const DerivedSheet& sheet, const SheetDelta& delta) {
  if (!sheet.sheet_id) return;
  if (delta.whole) changes.note_sheet(*sheet.sheet_id);
  else changes.note_cells(*sheet.sheet_id, delta.cells);
}

// Reads every sheet whole.
void read_all_sheets(DerivedState& derived, crdt::Document& doc, std::uint64_t count, model::Currency currency,
                     formula::EvalClock::time_point now) {
  auto sheets = std::make_shared<DerivedSheets>();
  sheets->currency = currency;
  sheets->sheets.reserve(count);
  for (std::uint64_t index = 0; index < count; ++index) {
    sheets->sheets.push_back(read_derived_sheet(doc, index, currency, now));
  }
  derived.search_entries = build_search_entries(*sheets);
  derived.sheets = std::move(sheets);
}

// Updates the sheets from the cells the application wrote, when every one of them can be read again
// cell by cell; false, with nothing changed, otherwise.
bool update_written_sheets(DerivedState& derived, crdt::Document& doc, const CellJournal::Written& written,
                           model::Currency currency, formula::EvalClock::time_point now, std::uint64_t active,
                           std::optional<SheetDelta>& active_delta, SearchChanges& search_changes) {
  std::vector<std::pair<std::uint64_t, const std::vector<model::CellRef>*>> targets;
  for (const auto& [sheet_id, cells] : written) {
    const auto& sheets = derived.sheets->sheets;
    const auto it = std::find_if(sheets.begin(), sheets.end(),
                                 [&](const DerivedSheet& sheet) { return sheet.sheet_id == sheet_id; });
    if (it == sheets.end() || !it->canonical_keys) return false;
    targets.emplace_back(static_cast<std::uint64_t>(it - sheets.begin()), &cells);
  }
  for (const auto& [index, cells] : targets) {
    DerivedSheet& sheet = derived.sheets->sheets[index];
    SheetDelta delta = update_derived_sheet(sheet, doc, index, *cells, currency, now);
    note_search_change(search_changes, sheet, delta);
    if (index == active) active_delta = std::move(delta);
  }
  return true;
}

// Brings the view's copy of the active sheet up to date with the cells that changed.
void patch_view(grid::GridView& view, const DerivedSheet& sheet, const SheetDelta& delta) {
  std::uint64_t columns = view.extent.columns;
  std::uint64_t rows = view.extent.rows;
  for (const model::CellRef ref : delta.cells) {
    if (const model::CellValue* value = sheet.evaluation.find(ref)) {
      view.values.insert_or_assign(ref, *value);
      view.inputs.insert_or_assign(ref, std::string(sheet.evaluation.raw(ref)));
      columns = std::max(columns, std::uint64_t{ref.col} + grid::kExtentMarginColumns);
      rows = std::max(rows, std::uint64_t{ref.row} + grid::kExtentMarginRows);
    } else {
      view.values.erase(ref);
      view.inputs.erase(ref);
    }
    if (const auto format = sheet.shown_formats.find(ref); format != sheet.shown_formats.end()) {
      view.formats.insert_or_assign(ref, format->second);
    } else {
      view.formats.erase(ref);
    }
  }
  grid::grow_extent(view, columns, rows);
  // Only the changed cells are measured again for the column widths.
  grid::note_cells_changed(view, delta.cells);
}

void install_whole(grid::GridView& view, const DerivedSheet& sheet) {
  doc::CellMap<std::string> inputs;
  inputs.reserve(sheet.evaluation.size());
  for (const formula::CellInput& input : sheet.evaluation.inputs()) inputs.emplace(input.ref, input.raw);
  grid::install_sheet_data(view, sheet.evaluation.copy_values(), std::move(inputs), sheet.shown_formats);
}

std::vector<std::string> read_sheet_ids(const crdt::Document& doc, std::uint64_t count) {
  std::vector<std::string> ids;
  ids.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) ids.push_back(doc::sheet_resource_id(doc, i).value_or(std::string()));
  return ids;
}

}  // namespace

void refresh_after_change(SheetsApp& app, crdt::Document& doc) {
  DerivedState& derived = app.derived;
  crdt::Heads heads = doc.heads();
  const std::uint64_t count = doc::sheet_count(doc);
  const std::uint64_t index = count == 0 ? 0 : std::min(derived.active_sheet, count - 1);
  derived.active_sheet = index;
  if (derived.cache && derived.cache->sheet == index && derived.cache->heads == heads) return;

  const formula::EvalClock::time_point now = formula::EvalClock::now();
  // The search worker reads the kept sheets; they change in place only while it is held off.
  std::unique_lock<std::mutex> search_hold = app.search.worker.hold_sheets();
  // How the active sheet's data changed, when the view's copy of it can be updated cell by cell.
  std::optional<SheetDelta> active_delta;
  bool active_evaluated = false;
  SearchChanges search_changes;
  if (!derived.doc_heads || *derived.doc_heads != heads) {
    derived.sheet_names = doc::sheet_names(doc);
    derived.sheet_colors = doc::sheet_colors(doc);
    derived.sheet_ids = read_sheet_ids(doc, count);
    derived.settings = doc::read_doc_settings(doc);
    const model::Currency currency = workbook_currency(app);
    std::optional<CellJournal::Written> written =
        derived.doc_heads ? derived.journal.take(*derived.doc_heads, heads) : std::nullopt;
    if (!derived.doc_heads) (void)derived.journal.take({}, {});
    bool updated = written && derived.sheets && same_sheets(doc, *derived.sheets, count, currency) &&
                   update_written_sheets(derived, doc, *written, currency, now, index, active_delta, search_changes);
    if (!updated) {
      read_all_sheets(derived, doc, count, currency, now);
      active_delta.reset();
      active_evaluated = true;
      search_changes = SearchChanges::everything();
    } else {
      active_evaluated = active_delta.has_value();
    }
    derived.doc_heads = heads;
  }

  derived.charts = doc::read_sheet_charts(doc, index);
  derived.comments = doc::read_sheet_comments(doc, index);
  if (!derived.sheets || index >= derived.sheets->sheets.size()) {
    // No sheet: nothing to show.
    grid::install_sheet_data(app.view, {}, {}, {});
    derived.view_reading = 0;
  } else {
    DerivedSheet& active = derived.sheets->sheets[index];
    if (!active_evaluated) {
      // The active sheet is evaluated on every refresh, which keeps what reads the clock current.
      active_delta = reevaluate_derived_sheet(active, now);
      note_search_change(search_changes, active, *active_delta);
    }
    if (active_delta && !active_delta->whole && derived.view_reading == active.reading) {
      patch_view(app.view, active, *active_delta);
    } else {
      install_whole(app.view, active);
      derived.view_reading = active.reading;
    }
  }

  search_hold.unlock();
  app.search.worker.post(derived.sheets, std::move(search_changes));
  derived.cache = DerivedCache{std::move(heads), index};
  app.flags.chrome_dirty = true;
}

void apply_opened_workbook(SheetsApp& app, const doc::OpenedWorkbook& opened) {
  app.derived.active_sheet = opened.sheet;
  grid::set_grid_extent(app.view, opened.cell.col, opened.cell.row);
}

}  // namespace sheets::app
