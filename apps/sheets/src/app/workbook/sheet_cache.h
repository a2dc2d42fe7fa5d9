// One sheet's evaluated view: every cell evaluated, and the formats as shown, which are the explicit
// formats plus, for each formula cell without one, the format its result implies.
//
//   auto values = formula::evaluate_sheet(snapshot.inputs);
//   auto formats = merged_formats(snapshot.inputs, snapshot.formats);   // =A1+A2 over amounts: currency
//   doc::InterchangeSheet sheet = derive_sheet_cache(snapshot);          // what an export writes
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "doc/cells.h"
#include "doc/interchange_sheet.h"
#include "formula/cell_values.h"
#include "formula/tree_pool.h"
#include "model/number_format.h"

namespace sheets::formula {
class SheetEvaluation;
}

namespace sheets::app {

doc::CellMap<model::NumberFormat> merged_formats(const doc::CellMap<std::string>& inputs,
                                                 const doc::CellMap<model::NumberFormat>& formats);
// The formats that the formulas of a kept evaluation without a format of their own imply, read from
// the trees it keeps (no formula is parsed again), in reading order.
std::vector<std::pair<model::CellRef, model::NumberFormat>> inferred_formats(
    const formula::SheetEvaluation& evaluation, const doc::CellMap<model::NumberFormat>& formats);
// The same for inputs and their trees as an evaluation keeps them (null for an input that is no formula).
std::vector<std::pair<model::CellRef, model::NumberFormat>> inferred_formats(
    std::span<const formula::CellInput> inputs, std::span<const formula::TreePtr> trees,
    const doc::CellMap<model::NumberFormat>& formats);
// The explicit formats with those.
doc::CellMap<model::NumberFormat> merged_formats(const formula::SheetEvaluation& evaluation,
                                                 const doc::CellMap<model::NumberFormat>& formats);

// The interchange form of the evaluated sheet (formula cells carry their value and their formula).
doc::InterchangeSheet derive_sheet_cache(const doc::SheetSnapshot& snapshot);

}  // namespace sheets::app
