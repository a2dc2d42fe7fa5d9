// The export form of a sheet as the window derives it, for the benchmarks and the interchange tests:
// each cell's value, and the formats that formulas imply for cells without one of their own.
//
//   InterchangeRequest{true, format, path, [snapshots] { return snapshots; }, sheets::bench::export_form, currency};
#pragma once

#include <string_view>

#include "doc/cells.h"
#include "doc/interchange_build.h"
#include "doc/interchange_sheet.h"
#include "formula/evaluator.h"
#include "formula/result_format.h"
#include "model/number_format.h"

namespace sheets::bench {

inline doc::InterchangeSheet export_form(const doc::SheetSnapshot& snapshot) {
  doc::CellMap<model::NumberFormat> formats = snapshot.formats;
  const formula::CellFormats explicit_formats(snapshot.formats);
  for (const auto& [ref, input] : snapshot.inputs) {
    if (input.starts_with('=') && !formats.contains(ref)) {
      if (auto implied = formula::formula_result_format(std::string_view(input).substr(1), explicit_formats)) {
        formats[ref] = *implied;
      }
    }
  }
  return doc::build_interchange_sheet(snapshot.name, snapshot.inputs, formats, formula::evaluate_sheet(snapshot.inputs));
}

}  // namespace sheets::bench
