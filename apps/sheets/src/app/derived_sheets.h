// What the application derives from each sheet and keeps from one refresh to the next: the sheet's
// evaluation (inputs, formula trees, which cells read which, values), its explicit formats and its
// formats as shown (explicit, or for a formula without one the format its result implies), and its
// search entry. A sheet is read whole when the refresh cannot say what changed; otherwise only the
// cells written are read again, and only what they reach is computed again.
//
//   DerivedSheet sheet = read_derived_sheet(doc, 0, model::Currency::USD, now);
//   SheetDelta delta = update_derived_sheet(sheet, doc, 0, {{0, 0}}, model::Currency::USD, now);
//   patch_search_cells(entry.cells, sheet, delta);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <crdt/document.h>

#include "app/search_entries.h"
#include "doc/cells.h"
#include "formula/sheet_evaluation.h"
#include "model/cell_ref.h"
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
  // A number of its own for every whole reading, so that data copied from one reading is updated only
  // from changes of that same reading.
  std::uint64_t reading = 0;
};

// The cells whose value, input or shown format may differ after an update; `whole` when the sheet was
// read or evaluated whole and anything may differ.
struct SheetDelta {
  bool whole = false;
  std::vector<model::CellRef> cells;
};

struct DerivedSheets {
  std::vector<DerivedSheet> sheets;  // in sheet order
  model::Currency currency = model::Currency::USD;  // what the formats were read with
};

DerivedSheet read_derived_sheet(crdt::Document& doc, std::uint64_t sheet, model::Currency currency,
                                formula::EvalClock::time_point now);

// Reads the written cells again and evaluates what they reach, and what reads the clock.
SheetDelta update_derived_sheet(DerivedSheet& sheet, crdt::Document& doc, std::uint64_t index,
                                const std::vector<model::CellRef>& written, model::Currency currency,
                                formula::EvalClock::time_point now);

// Evaluates again what reads the clock, for a refresh that evaluates the sheet with nothing written.
SheetDelta reevaluate_derived_sheet(DerivedSheet& sheet, formula::EvalClock::time_point now);

// The search cells of the whole sheet, in reading order.
std::vector<SearchCell> search_cells(const DerivedSheet& sheet);
// Brings search cells built from the sheet before an update up to date with it.
void patch_search_cells(std::vector<SearchCell>& cells, const DerivedSheet& sheet, const SheetDelta& delta);

}  // namespace sheets::app
