// What the application derives from each sheet and keeps from one refresh to the next: the sheet's
// evaluation (inputs, formula trees, which cells read which, values), its explicit formats and its
// formats as shown (explicit, or for a formula without one the format its result implies), the widths
// its cells need, and its search entry. The grid reads the active sheet in place through `sheet_data`.
// A sheet is read whole when the refresh cannot say what changed; otherwise only the cells written are
// read again, and only what they reach is computed again. A sheet whose rows or columns one change
// moved is taken from the kept one, moved while the change writes the document.
//
//   DerivedSheet sheet = read_derived_sheet(doc, 0, model::Currency::USD, now);
//   SheetDelta delta = update_derived_sheet(sheet, doc, 0, {{0, 0}}, model::Currency::USD, now);
//   search_cell(sheet, {0, 0});   // A1's input and shown text for the search catalog
//
// The search worker reads kept sheets from its own thread (app/services/search_worker.h): a sheet it was handed
// is changed in place only under the worker's `hold_sheets()`; a sheet read again is a new one, in a new list
// that shares the sheets kept with the list before, so a list the worker still reads stays whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <crdt/document.h>

#include "app/services/search_entries.h"
#include "doc/cells.h"
#include "formula/sheet_evaluation.h"
#include "grid/cell_widths.h"
#include "grid/sheet_data.h"
#include "model/cell_ref.h"
#include "model/line_change.h"
#include "model/locale_enums.h"
#include "model/number_format.h"

namespace sheets::app {

struct DerivedSheet {
  std::optional<std::string> sheet_id;
  std::string name;
  // Every cell key was written in the form that reading one cell uses.
  bool canonical_keys = true;
  doc::CellMap<model::NumberFormat> formats;        // explicit, other than General
  doc::CellMap<model::NumberFormat> shown_formats;  // explicit or inferred
  formula::SheetEvaluation evaluation;
  // Measured whole when the sheet is shown with no widths taken with the window's measure, then kept
  // up to date from the changed cells (`update_sheet_widths`).
  grid::CellWidths widths;
  // The furthest column and row that ever held an input since the sheet was read.
  model::CellRef reach;
  // A number of its own for every whole reading, which tells a sheet read whole from one updated.
  std::uint64_t reading = 0;
};

// The cells whose value, input or shown format may differ after an update; `whole` when the sheet was
// read or evaluated whole and anything may differ.
struct SheetDelta {
  bool whole = false;
  // In reading order, each once; unless `whole`, never null. Often the evaluation's own list of the
  // cells it computed, shared (SheetEvaluation::Report).
  std::shared_ptr<const std::vector<model::CellRef>> cells;
};

struct DerivedSheets {
  std::vector<std::shared_ptr<DerivedSheet>> sheets;  // in sheet order, never null
  model::Currency currency = model::Currency::USD;  // what the formats were read with
};

// A kept sheet as it was before a row or column change moved its cells, and the change.
struct MovedSheet {
  const DerivedSheet* before = nullptr;
  model::LineChange change;
};

// With a measure, the cells are measured too, as `measure_shown_sheet` does; the plain inputs while the
// sheet is being evaluated, on a thread of their own. With the sheet before a row or column change
// (the only change since it was read), its values are taken over where the change cannot alter them
// (`formula::SheetEvaluation::reset_moved`).
DerivedSheet read_derived_sheet(crdt::Document& doc, std::uint64_t sheet, model::Currency currency,
                                formula::EvalClock::time_point now,
                                const std::optional<grid::WidthMeasure>& measure = std::nullopt,
                                const std::optional<MovedSheet>& moved = std::nullopt);
// What reading the sheet gives after the row or column change when `before` is what reading it with
// `currency` gave before and the change is the only write to it since: its inputs moved with their
// formulas rewritten as the change rewrites them, its formats moved, its values taken over where the
// change cannot alter them. None when `before` cannot tell what the change writes, as for a copy below.
std::optional<DerivedSheet> moved_derived_sheet(const DerivedSheet& before, const model::LineChange& change,
                                                model::Currency currency, formula::EvalClock::time_point now,
                                                const std::optional<grid::WidthMeasure>& measure = std::nullopt);

// A kept sheet as a row or column change leaves it, taken on another thread while the change writes the
// document, for the next refresh to take when the journal holds that change alone for the sheet
// (`record_action`, app/workbook/record.cpp).
struct SheetMove {
  std::shared_ptr<const DerivedSheet> source;
  model::LineChange change;
  std::future<std::optional<DerivedSheet>> sheet;
};
// Starts moving the kept sheet; with a measure, its cells are measured too.
std::shared_ptr<SheetMove> start_sheet_move(std::shared_ptr<const DerivedSheet> source, const model::LineChange& change,
                                            model::Currency currency, formula::EvalClock::time_point now,
                                            std::optional<grid::WidthMeasure> measure);

// The kept sheet's copy as reading a duplicate written from it gives it, but for its identity and name
// and widths, taken from the source instead of read and evaluated again: the same inputs, formats and
// values, what reads the clock computed at `now`. `currency` is the one the source's formats were read
// with. None when those formats cannot tell what the copy's read as (a "currency" id without a code
// took that currency, and the copy stores the reader's fallback instead), or the source's keys were not
// all canonical: the copy is then read.
std::optional<DerivedSheet> copy_derived_sheet(const DerivedSheet& source, model::Currency currency,
                                               formula::EvalClock::time_point now);

// Measures every cell of the sheet with the measure, a large sheet's in stretches at once: the widths
// `measure_sheet` gives.
void measure_whole_sheet(DerivedSheet& sheet, const grid::WidthMeasure& measure);

// A kept sheet's copy taken on another thread while the duplicate that adds it writes the document, for
// the next refresh to take (`SheetsAction::DuplicateSheet`, app/workbook/record.cpp).
struct SheetCopy {
  std::shared_ptr<const DerivedSheet> source;
  std::string copy_id;
  std::future<std::optional<DerivedSheet>> sheet;
};
// Starts copying the kept sheet with the identity, for a copy with the new identity; null without one.
std::shared_ptr<SheetCopy> start_sheet_copy(const DerivedSheets& sheets, std::string_view source_id,
                                            std::string copy_id, formula::EvalClock::time_point now);

// Every sheet of the document, read whole. With a measure, every sheet's cells are measured, or only the
// `shown` sheet's when given (the others are measured when they are shown).
std::shared_ptr<DerivedSheets> read_derived_sheets(crdt::Document& doc, model::Currency currency,
                                                   formula::EvalClock::time_point now,
                                                   const std::optional<grid::WidthMeasure>& measure = std::nullopt,
                                                   std::optional<std::uint64_t> shown = std::nullopt);

// Reads the written cells again and evaluates what they reach, and what reads the clock.
SheetDelta update_derived_sheet(DerivedSheet& sheet, crdt::Document& doc, std::uint64_t index,
                                const std::vector<model::CellRef>& written, model::Currency currency,
                                formula::EvalClock::time_point now);

// Evaluates again what reads the clock, for a refresh that evaluates the sheet with nothing written.
SheetDelta reevaluate_derived_sheet(DerivedSheet& sheet, formula::EvalClock::time_point now);

// The read-only view of the sheet that the grid shows.
grid::SheetData sheet_data(const DerivedSheet& sheet);

// Measures again the cells an update may have changed (every cell after a whole evaluation), when the
// sheet's widths were taken with this measure; widths taken with none or another wait for
// `measure_shown_sheet`.
void update_sheet_widths(DerivedSheet& sheet, const SheetDelta& delta, const std::optional<grid::WidthMeasure>& measure);
// Measures every cell of a sheet about to be shown whose widths were not taken with this measure.
void measure_shown_sheet(DerivedSheet& sheet, const std::optional<grid::WidthMeasure>& measure);

// The sheet with this identity; null when there is none.
const DerivedSheet* find_derived_sheet(const DerivedSheets& sheets, std::string_view sheet_id);

// At most `limit` search cells of the sheet in reading order, from the first cell after `after` (from
// the first cell when absent).
std::vector<SearchCell> search_cells(const DerivedSheet& sheet, std::optional<model::CellRef> after, std::size_t limit);
// The search cell of one cell; absent when the cell has no input.
std::optional<SearchCell> search_cell(const DerivedSheet& sheet, model::CellRef ref);

}  // namespace sheets::app

namespace sheets::doc {

// What the load worker derives from a loaded workbook: every sheet read and evaluated as the first refresh
// reads them. The refresh takes it while the document is still at `heads` and the workbook currency is
// still the one it was read with.
struct PreparedWorkbook {
  crdt::Heads heads;
  std::shared_ptr<app::DerivedSheets> sheets;
};

}  // namespace sheets::doc
