// Builds the interchange form of a sheet from its inputs, formats and evaluated values, for the file
// writers.
//
// The extent comes from the inputs alone: rows 0 to the largest input row, each with slots 0 to the
// largest input column (one row of one empty slot when there are no inputs); formats outside it are not
// exported. A slot holds a cell only where there is an input:
//   - a Number value: its general number text, the number itself when it is finite, and the input as
//     formula when it begins with "=";
//   - another value of a formula: the value's display text, and the formula;
//   - a plain input: the input itself; a leading apostrophe, which keeps a text that would otherwise read
//     as a number or formula, is dropped ("'007" exports as 007).
// The format is the cell's entry in `formats`, General when there is none. Memory follows the populated
// cells, not the extent.
//
//   auto sheet = build_interchange_sheet("Sheet1", inputs, formats, values);
#pragma once

#include <string>

#include "doc/cells.h"
#include "doc/interchange_sheet.h"
#include "formula/cell_values.h"
#include "model/cell_value.h"

namespace sheets::doc {

// `values` is what `formula::evaluate_sheet` returns for the inputs.
InterchangeSheet build_interchange_sheet(std::string name, const CellMap<std::string>& inputs,
                                         const CellMap<model::NumberFormat>& formats,
                                         const formula::CellValues& values);

}  // namespace sheets::doc
