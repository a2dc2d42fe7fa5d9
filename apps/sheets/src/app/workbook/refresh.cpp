#include "app/workbook/refresh.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <kesp_ui/text_renderer.h>
#include <kesp_ui/theme.h>

#include "app/chrome/chrome_metrics.h"
#include "app/services/search_entries.h"
#include "app/services/search_provider.h"
#include "app/services/search_worker.h"
#include "app/workbook/derived_sheets.h"
#include "app/workbook/locale.h"
#include "app/workbook/workbook_model.h"
#include "doc/annotations.h"
#include "doc/cells.h"
#include "doc/settings.h"
#include "doc/sheet_list.h"
#include "doc/workbook_open.h"
#include "grid/cell_widths.h"
#include "grid/selection.h"

namespace sheets::app {

namespace {

// Whether the kept sheets are still the document's, in the same order and read with the same currency.
// Only the application's cell writes came since the sheets' ids were last read, so those ids are the
// document's: reading them again would cost every typed cell a look-up per sheet.
bool same_sheets(const DerivedState& derived, std::uint64_t count, model::Currency currency) {
  const DerivedSheets& kept = *derived.sheets;
  if (kept.sheets.size() != count || derived.sheet_ids.size() != count || kept.currency != currency) return false;
  for (std::uint64_t index = 0; index < count; ++index) {
    const std::optional<std::string>& id = kept.sheets[index]->sheet_id;
    if ((id ? std::string_view(*id) : std::string_view()) != derived.sheet_ids[index]) return false;
  }
  return true;
}

// Notes for the search catalog which of a sheet's search cells an update may have changed, sharing the
// delta's cells (a column of running sums changes hundreds of thousands).
void note_search_change(SearchChanges& changes, const DerivedSheet& sheet, const SheetDelta& delta) {
  if (!sheet.sheet_id) return;
  if (delta.whole) changes.note_sheet(*sheet.sheet_id);
  else changes.note_cells(*sheet.sheet_id, delta.cells);
}

// Reads every sheet whole, unless the load worker already did for this same document and currency; the
// active sheet's cells are measured while it is read, beside its evaluation. Returns whether the active
// sheet was evaluated now.
bool read_all_sheets(DerivedState& derived, crdt::Document& doc, const crdt::Heads& heads,
                     model::Currency currency, formula::EvalClock::time_point now, std::uint64_t active) {
  std::shared_ptr<doc::PreparedWorkbook> prepared = std::exchange(derived.prepared, nullptr);
  // Evaluated when the worker read it: what reads the clock is brought up to now by the caller.
  const bool taken =
      prepared && prepared->heads == heads && prepared->sheets && prepared->sheets->currency == currency;
  derived.sheets = taken ? std::move(prepared->sheets) : read_derived_sheets(doc, currency, now, derived.width_measure, active);
  derived.search_entries = build_search_entries(*derived.sheets);
  return !taken;
}

// Updates the sheets from the cells the application wrote, when every one of them can be read again
// cell by cell; false, with nothing changed, otherwise.
bool update_written_sheets(DerivedState& derived, crdt::Document& doc,
                           const std::map<std::string, std::vector<model::CellRef>>& written,
                           model::Currency currency, formula::EvalClock::time_point now, std::uint64_t active,
                           std::optional<SheetDelta>& active_delta, SearchChanges& search_changes) {
  std::vector<std::pair<std::uint64_t, const std::vector<model::CellRef>*>> targets;
  for (const auto& [sheet_id, cells] : written) {
    const auto& sheets = derived.sheets->sheets;
    const auto it = std::find_if(sheets.begin(), sheets.end(),
                                 [&](const std::shared_ptr<DerivedSheet>& sheet) { return sheet->sheet_id == sheet_id; });
    if (it == sheets.end() || !(*it)->canonical_keys) return false;
    targets.emplace_back(static_cast<std::uint64_t>(it - sheets.begin()), &cells);
  }
  for (const auto& [index, cells] : targets) {
    DerivedSheet& sheet = *derived.sheets->sheets[index];
    SheetDelta delta = update_derived_sheet(sheet, doc, index, *cells, currency, now);
    update_sheet_widths(sheet, delta, derived.width_measure);
    note_search_change(search_changes, sheet, delta);
    // Only whether the active sheet was updated is read from here on.
    if (index == active) active_delta = std::move(delta);
  }
  return true;
}

// The position of the copy when the one change since the kept sheets were read is a duplicate of a
// sheet: the copy then stands right after its source, which nothing has written to since.
std::optional<std::uint64_t> single_copy(const DerivedState& derived, const CellJournal::Written& written) {
  const DerivedSheets& kept = *derived.sheets;
  if (!written.sheets_added || !written.moved.empty() || !written.cells.empty()) return std::nullopt;
  const std::vector<std::string>& ids = derived.sheet_ids;
  if (ids.size() != kept.sheets.size() + 1) return std::nullopt;
  // The kept sheets are the list without the copy, in the same order.
  std::uint64_t at = 0;
  while (at < kept.sheets.size() && kept.sheets[at]->sheet_id.value_or(std::string()) == ids[at]) ++at;
  if (at == 0) return std::nullopt;
  for (std::uint64_t index = at; index < kept.sheets.size(); ++index) {
    if (kept.sheets[index]->sheet_id.value_or(std::string()) != ids[index + 1]) return std::nullopt;
  }
  if (derived.sheet_names.size() != ids.size() || derived.sheet_names[at] != kept.sheets[at - 1]->name + " copy") {
    return std::nullopt;
  }
  return at;
}

// The copy of the source with this identity: the one taken while the duplicate was written when it
// was taken from this source, brought up to now, else one taken now.
std::optional<DerivedSheet> copy_of(SheetCopy* taken, const DerivedSheet& source, const std::string& copy_id,
                                    model::Currency currency, formula::EvalClock::time_point now) {
  if (taken == nullptr || taken->source.get() != &source || taken->copy_id != copy_id) {
    return copy_derived_sheet(source, currency, now);
  }
  std::optional<DerivedSheet> sheet = taken->sheet.get();
  if (sheet) sheet->evaluation.update({}, now);
  return sheet;
}

// The moved sheet taken while its change was written, when taken from this kept sheet for this change,
// brought up to now and measured with the measure.
std::optional<DerivedSheet> move_of(SheetMove* taken, const MovedSheet& moved,
                                    const std::optional<grid::WidthMeasure>& measure,
                                    formula::EvalClock::time_point now) {
  if (taken == nullptr || taken->source.get() != moved.before || taken->change != moved.change) return std::nullopt;
  std::optional<DerivedSheet> sheet = taken->sheet.get();
  if (!sheet) return sheet;
  update_sheet_widths(*sheet, reevaluate_derived_sheet(*sheet, now), measure);
  measure_shown_sheet(*sheet, measure);
  return sheet;
}

// After rows or columns of some sheets moved, or sheets were added as copies: a new list that reads
// those sheets whole, in parts as the opening does, and shares every other kept sheet with the list
// before (the search worker may still read that one), updated from its written cells. The sheet list
// (`derived.sheet_ids`) has been read again. False, with nothing changed, when a kept sheet's written
// cells cannot be read cell by cell. Sets `active_read` when the active sheet was read now.
bool update_changed_sheets(DerivedState& derived, crdt::Document& doc, CellJournal::Written& written,
                           model::Currency currency, formula::EvalClock::time_point now, std::uint64_t active,
                           std::optional<SheetDelta>& active_delta, bool& active_read, SearchChanges& search_changes,
                           SheetCopy* sheet_copy, SheetMove* sheet_move) {
  const DerivedSheets& kept = *derived.sheets;
  if (kept.currency != currency) return false;
  const auto kept_before = [&](const std::string& sheet_id) -> std::shared_ptr<DerivedSheet> {
    if (sheet_id.empty()) return nullptr;
    const auto it = std::find_if(kept.sheets.begin(), kept.sheets.end(),
                                 [&](const std::shared_ptr<DerivedSheet>& sheet) { return sheet->sheet_id == sheet_id; });
    return it == kept.sheets.end() ? nullptr : *it;
  };
  const auto kept_sheet = [&](const std::string& sheet_id) -> std::shared_ptr<DerivedSheet> {
    return written.moved.contains(sheet_id) ? nullptr : kept_before(sheet_id);
  };
  // A sheet whose cells one row or column change moved is read with its values taken from the sheet
  // as it was, where the change cannot alter them.
  const auto moved_from = [&](const std::string& sheet_id) -> std::optional<MovedSheet> {
    const auto move = written.moves.find(sheet_id);
    if (move == written.moves.end()) return std::nullopt;
    const std::shared_ptr<DerivedSheet> before = kept_before(sheet_id);
    if (!before) return std::nullopt;
    return MovedSheet{before.get(), move->second};
  };
  for (const auto& [sheet_id, cells] : written.cells) {
    const std::shared_ptr<DerivedSheet> sheet = kept_sheet(sheet_id);
    if (sheet && !sheet->canonical_keys) return false;
  }
  auto sheets = std::make_shared<DerivedSheets>();
  sheets->currency = currency;
  sheets->sheets.reserve(derived.sheet_ids.size());
  const std::optional<std::uint64_t> copy = single_copy(derived, written);
  for (std::uint64_t index = 0; index < derived.sheet_ids.size(); ++index) {
    const std::string& sheet_id = derived.sheet_ids[index];
    std::shared_ptr<DerivedSheet> sheet = kept_sheet(sheet_id);
    if (!sheet) {
      const bool shown = index == active;
      const std::optional<grid::WidthMeasure> measure = shown ? derived.width_measure : std::nullopt;
      // A copy or a moved sheet taken while its action was written, else the sheet read.
      std::optional<DerivedSheet> taken;
      const std::optional<MovedSheet> moved = moved_from(sheet_id);
      if (copy == index) {
        taken = copy_of(sheet_copy, *kept.sheets[index - 1], sheet_id, currency, now);
        if (taken && measure) measure_whole_sheet(*taken, *measure);
      } else if (moved) {
        taken = move_of(sheet_move, *moved, measure, now);
      }
      if (taken) {
        taken->sheet_id = doc::sheet_resource_id(doc, index);
        taken->name = doc::sheet_name_text(doc, index);
      }
      sheet = std::make_shared<DerivedSheet>(taken ? std::move(*taken)
                                                   : read_derived_sheet(doc, index, currency, now, measure, moved));
      active_read = active_read || shown;
      if (sheet->sheet_id) search_changes.note_sheet(*sheet->sheet_id);
      // What was written to it is in what was read.
      written.cells.erase(sheet_id);
    }
    sheets->sheets.push_back(std::move(sheet));
  }
  // A kept sheet that is gone leaves the catalog.
  for (const std::shared_ptr<DerivedSheet>& sheet : kept.sheets) {
    if (sheet->sheet_id && !find_derived_sheet(*sheets, *sheet->sheet_id)) search_changes.note_sheet(*sheet->sheet_id);
  }
  derived.sheets = std::move(sheets);
  derived.search_entries = build_search_entries(*derived.sheets);
  return update_written_sheets(derived, doc, written.cells, currency, now, active, active_delta, search_changes);
}

std::vector<std::string> read_sheet_ids(const crdt::Document& doc, std::uint64_t count) {
  std::vector<std::string> ids;
  ids.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) ids.push_back(doc::sheet_resource_id(doc, i).value_or(std::string()));
  return ids;
}

}  // namespace

void refresh_after_change(WorkbookScope scope, crdt::Document& doc) {
  DerivedState& derived = scope.workbook.derived;
  crdt::Heads heads = doc.heads();
  const std::uint64_t count = doc::sheet_count(doc);
  const std::uint64_t index = count == 0 ? 0 : std::min(derived.active_sheet, count - 1);
  derived.active_sheet = index;
  if (derived.cache && derived.cache->sheet == index && derived.cache->heads == heads) return;

  // A copy taken beside a duplicate reads the kept sheets: it ends before any of them changes.
  const std::shared_ptr<SheetCopy> sheet_copy = std::exchange(derived.sheet_copy, nullptr);
  if (sheet_copy) sheet_copy->sheet.wait();
  const std::shared_ptr<SheetMove> sheet_move = std::exchange(derived.sheet_move, nullptr);
  if (sheet_move) sheet_move->sheet.wait();
  const formula::EvalClock::time_point now = formula::EvalClock::now();
  // The search worker reads the kept sheets; they change in place only while it is held off.
  std::unique_lock<std::mutex> search_hold = scope.search.hold_sheets();
  // The list a new reading replaces goes to the search worker to be let go there.
  std::shared_ptr<const DerivedSheets> before = derived.sheets;
  // How the active sheet's data changed, when it was updated cell by cell.
  std::optional<SheetDelta> active_delta;
  bool active_evaluated = false;
  SearchChanges search_changes;
  if (!derived.doc_heads || *derived.doc_heads != heads) {
    std::optional<CellJournal::Written> written =
        derived.doc_heads ? derived.journal.take(*derived.doc_heads, heads) : std::nullopt;
    if (!derived.doc_heads) (void)derived.journal.take({}, {});
    const bool cells_only = written && written->cells_only();
    // The application's own cell writes change nothing else the refresh reads: the sheets' names,
    // colours and ids and the settings stay as they were read at the last heads.
    if (!cells_only) {
      derived.sheet_names = doc::sheet_names(doc);
      derived.sheet_colors = doc::sheet_colors(doc);
      derived.sheet_ids = read_sheet_ids(doc, count);
      derived.settings = doc::read_doc_settings(doc);
    }
    const model::Currency currency = workbook_currency(scope.workbook);
    bool updated = false;
    if (cells_only) {
      updated = derived.sheets && same_sheets(derived, count, currency) &&
                update_written_sheets(derived, doc, written->cells, currency, now, index, active_delta, search_changes);
    } else if (written && derived.sheets) {
      bool active_read = false;
      updated = update_changed_sheets(derived, doc, *written, currency, now, index, active_delta, active_read,
                                      search_changes, sheet_copy.get(), sheet_move.get());
      // The active sheet read now is evaluated; one kept and not written is evaluated below.
      if (updated && active_read) active_delta = SheetDelta{true, {}};
    }
    if (!updated) {
      active_delta.reset();
      active_evaluated = read_all_sheets(derived, doc, heads, currency, now, index);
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
    grid::show_sheet(scope.view, {});
  } else {
    DerivedSheet& active = *derived.sheets->sheets[index];
    if (!active_evaluated) {
      // The active sheet is evaluated on every refresh, which keeps what reads the clock current.
      active_delta = reevaluate_derived_sheet(active, now);
      update_sheet_widths(active, *active_delta, derived.width_measure);
      note_search_change(search_changes, active, *active_delta);
    }
    // The grid reads the kept sheet in place: switching sheets copies no cells. A sheet shown for the
    // first time since it was read is measured whole, later only its changed cells are.
    measure_shown_sheet(active, derived.width_measure);
    grid::show_sheet(scope.view, sheet_data(active));
  }

  search_hold.unlock();
  scope.search.post(derived.sheets, std::move(search_changes), before == derived.sheets ? nullptr : std::move(before));
  derived.cache = DerivedCache{std::move(heads), index};
}

void take_window_measure(WorkbookScope scope, const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  grid::set_zoom(scope.view, theme.text_scale);
  const float cell_font_size = measure_chrome_metrics(text, theme, {}).grid_metrics.cell_font_size;
  scope.workbook.derived.width_measure = grid::WidthMeasure{text, cell_font_size, scope.view.zoom};
}

void measure_active_sheet(WorkbookScope scope, const kesp_ui::TextRenderer& text) {
  DerivedState& derived = scope.workbook.derived;
  const grid::WidthMeasure measure = grid::width_measure(scope.view, text);
  if (!derived.width_measure || derived.width_measure->key() != measure.key()) derived.width_measure = measure;
  if (!derived.sheets || derived.active_sheet >= derived.sheets->sheets.size()) return;
  DerivedSheet& active = *derived.sheets->sheets[derived.active_sheet];
  if (active.widths.key == measure.key()) return;
  // Kept sheets change in place only while the search worker is held off.
  const std::unique_lock<std::mutex> hold = scope.search.hold_sheets();
  measure_shown_sheet(active, derived.width_measure);
}

void apply_opened_workbook(WorkbookScope scope, const doc::OpenedWorkbook& opened) {
  scope.workbook.derived.active_sheet = opened.sheet;
  scope.workbook.derived.prepared = opened.prepared;
  if (!opened.keep_cell) grid::set_grid_extent(scope.view, opened.cell.col, opened.cell.row);
}

}  // namespace sheets::app
