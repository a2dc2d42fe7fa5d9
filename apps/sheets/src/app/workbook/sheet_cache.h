// One sheet's evaluated view: every cell evaluated, and the formats as shown, which are the explicit
// formats plus, for each formula cell without one, the format its result implies.
//
//   auto values = formula::evaluate_sheet(snapshot.inputs);
//   auto formats = merged_formats(snapshot.inputs, snapshot.formats);   // =A1+A2 over amounts: currency
//   doc::InterchangeSheet sheet = derive_sheet_cache(snapshot);          // what an export writes
#pragma once

#include <span>
#include <string>

#include "doc/cells.h"
#include "doc/interchange_sheet.h"
#include "model/number_format.h"

namespace sheets::app {

doc::CellMap<model::NumberFormat> merged_formats(const doc::CellMap<std::string>& inputs,
                                                 const doc::CellMap<model::NumberFormat>& formats);
doc::CellMap<model::NumberFormat> merged_formats(std::span<const formula::CellInput> inputs,
                                                 const doc::CellMap<model::NumberFormat>& formats);

// The interchange form of the evaluated sheet (formula cells carry their value and their formula).
doc::InterchangeSheet derive_sheet_cache(const doc::SheetSnapshot& snapshot);

}  // namespace sheets::app
