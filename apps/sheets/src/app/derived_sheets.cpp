/*
 * Builds each sheet's derived state and keeps it current. read_derived_sheet views the document's
 * cells and seeds the evaluation and both format maps. update_derived_sheet reads only the written
 * cells again, passes changed inputs to the evaluation and recomputes shown formats for the
 * touched cells. reevaluate_derived_sheet reruns the evaluation with no changes. Each returns a
 * SheetDelta that joins the caller's cells with those the evaluation reported; patch_search_cells
 * applies it to the list search_cells built, which must stay sorted by row and then column for its
 * binary search to hold.
 */
#include "app/derived_sheets.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "app/sheet_cache.h"
#include "doc/sheet_list.h"
#include "formula/result_format.h"

namespace sheets::app {

using model::CellRef;

namespace {

// The counter is shared by the whole process and atomic, so readings on different threads get
// distinct numbers. The first call returns 1, so a DerivedSheet whose reading is still 0 never
// matches a real reading.
std::uint64_t next_reading() {
  static std::atomic<std::uint64_t> readings{0};
  return ++readings;
}

// An empty cell shows as empty text without a format lookup. A cell with no shown format is
// formatted with a default NumberFormat.
std::string shown_text(const model::CellValue& value, const doc::CellMap<model::NumberFormat>& formats, CellRef cell) {
  if (std::holds_alternative<model::Empty>(value)) return {};
  const auto format = formats.find(cell);
  return model::format_value(value, format == formats.end() ? model::NumberFormat{} : format->second);
}

// The comparator for lower_bound over search cells orders by row first, then column: (col 5, row
// 0) sorts before (col 0, row 1).
bool reading_order_less(const SearchCell& cell, CellRef ref) {
  return cell.row != ref.row ? cell.row < ref.row : cell.col < ref.col;
}

// A whole report yields a whole delta with no cells. Otherwise the caller's cells and the reported
// cells are sorted and deduplicated, so a cell that was both written and recomputed appears once.
SheetDelta delta_of(const DerivedSheet& sheet, std::vector<CellRef> cells) {
  const formula::SheetEvaluation::Report& report = sheet.evaluation.last_report();
  if (report.whole) return SheetDelta{true, {}};
  cells.insert(cells.end(), report.cells.begin(), report.cells.end());
  std::sort(cells.begin(), cells.end(), formula::row_major_less);
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return SheetDelta{false, std::move(cells)};
}

}  // namespace

DerivedSheet read_derived_sheet(crdt::Document& doc, std::uint64_t index, model::Currency currency,
                                formula::EvalClock::time_point now) {
  // The inputs are viewed in the document, which nothing writes to before the evaluation has copied them.
  doc::SheetCellsView view = doc::view_sheet_cells(doc, index, currency);
  DerivedSheet sheet;
  sheet.sheet_id = doc::sheet_resource_id(doc, index);
  sheet.name = std::move(view.name);
  sheet.canonical_keys = view.canonical_keys;
  // The shown formats are merged from the view's formats before the next line moves them away, so
  // these two lines must stay in this order.
  sheet.shown_formats = merged_formats(view.inputs, view.formats);
  sheet.formats = std::move(view.formats);
  sheet.evaluation.reset(view.inputs, now);
  // Each whole reading takes a fresh number; updates keep the number of the reading they started
  // from.
  sheet.reading = next_reading();
  return sheet;
}

SheetDelta update_derived_sheet(DerivedSheet& sheet, crdt::Document& doc, std::uint64_t index,
                                const std::vector<CellRef>& written, model::Currency currency,
                                formula::EvalClock::time_point now) {
  std::vector<formula::CellChange> changes;
  std::vector<CellRef> touched;  // cells whose input or explicit format changed
  for (const CellRef ref : written) {
    doc::CellReading reading = doc::read_cell(doc, index, ref, currency);
    const auto format = sheet.formats.find(ref);
    // The format changed when the document now holds one that the map lacks or holds differently,
    // or when the document holds none while the map still has an entry.
    const bool format_changed = reading.format ? (format == sheet.formats.end() || format->second != *reading.format)
                                               : format != sheet.formats.end();
    if (format_changed) {
      if (reading.format) {
        sheet.formats.insert_or_assign(ref, *reading.format);
      } else {
        // This erases through the iterator found above. It is reached only when the map had an
        // entry, because with no document format format_changed requires format != end.
        sheet.formats.erase(format);
      }
      touched.push_back(ref);
      // A formula's inferred format follows the explicit formats of the cells it reads.
      sheet.evaluation.for_each_reader(ref, [&](CellRef reader) { touched.push_back(reader); });
    }
    // Only a cell whose raw text differs becomes an evaluation change; rewriting the same text
    // adds nothing to `changes`.
    if (sheet.evaluation.raw(ref) != reading.raw) {
      touched.push_back(ref);
      changes.push_back(formula::CellChange{ref, std::move(reading.raw)});
    }
  }
  sheet.evaluation.update(changes, now);
  // `touched` may hold a cell several times, for example one whose format and raw text both
  // changed. delta_of deduplicates the delta, and refreshing a cell twice below gives the same
  // result.
  SheetDelta delta = delta_of(sheet, touched);
  // Shown formats of the cells that may have changed; the explicit formats are read once for them.
  std::optional<formula::CellFormats> explicit_formats;
  // An explicit format wins. Otherwise the shown format is dropped, and for raw text starting with
  // '=' the format is inferred from the text after the '=' against the explicit formats.
  // Non-formulas and uninferable results are left without a shown format.
  const auto refresh_format = [&](CellRef ref) {
    if (const auto format = sheet.formats.find(ref); format != sheet.formats.end()) {
      sheet.shown_formats.insert_or_assign(ref, format->second);
      return;
    }
    sheet.shown_formats.erase(ref);
    const std::string_view raw = sheet.evaluation.raw(ref);
    if (!raw.starts_with('=')) return;
    if (!explicit_formats) explicit_formats.emplace(sheet.formats);
    if (auto inferred = formula::formula_result_format(raw.substr(1), *explicit_formats)) {
      sheet.shown_formats.insert_or_assign(ref, *inferred);
    }
  };
  if (delta.whole) {
    // When anything may differ, the shown formats restart from the explicit ones and every input
    // cell is refreshed.
    sheet.shown_formats = sheet.formats;
    for (const auto& input : sheet.evaluation.inputs()) refresh_format(input.ref);
  } else {
    // Values alone never change a shown format: only the cells whose input or format changed, and
    // the formulas reading a cell whose format changed.
    for (const CellRef ref : touched) refresh_format(ref);
  }
  return delta;
}

// With no changes passed in, the delta holds only the cells the evaluation reports.
SheetDelta reevaluate_derived_sheet(DerivedSheet& sheet, formula::EvalClock::time_point now) {
  sheet.evaluation.update({}, now);
  return delta_of(sheet, {});
}

std::vector<SearchCell> search_cells(const DerivedSheet& sheet) {
  std::vector<SearchCell> cells;
  const auto values = sheet.evaluation.values();
  const auto inputs = sheet.evaluation.inputs();
  // With room for cells typed later, so that taking one in does not move the list to a larger allocation.
  cells.reserve(values.size() + std::max<std::size_t>(1024, values.size() / 8));
  // values[i] is paired with inputs[i] by index, so both sequences must list the same cells in the
  // same order.
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& [ref, value] = values[i];
    cells.push_back(SearchCell{std::string(inputs[i].raw), shown_text(value, sheet.shown_formats, ref), ref.col, ref.row});
  }
  return cells;
}

// Each delta cell is found by binary search in the sorted list. A cell the evaluation no longer
// holds is removed if present. Otherwise the cell is replaced in place, or inserted at the
// lower_bound position, which keeps the list sorted.
void patch_search_cells(std::vector<SearchCell>& cells, const DerivedSheet& sheet, const SheetDelta& delta) {
  if (delta.whole) {
    cells = search_cells(sheet);
    return;
  }
  for (const CellRef ref : delta.cells) {
    const auto it = std::lower_bound(cells.begin(), cells.end(), ref, reading_order_less);
    const bool present = it != cells.end() && it->col == ref.col && it->row == ref.row;
    const model::CellValue* value = sheet.evaluation.find(ref);
    if (value == nullptr) {
      if (present) cells.erase(it);
      continue;
    }
    SearchCell cell{std::string(sheet.evaluation.raw(ref)), shown_text(*value, sheet.shown_formats, ref), ref.col, ref.row};
    if (present) {
      *it = std::move(cell);
    } else {
      cells.insert(it, std::move(cell));
    }
  }
}

}  // namespace sheets::app
