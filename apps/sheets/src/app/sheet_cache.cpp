/*
 * Builds a sheet's interchange cache from a snapshot: the inputs are evaluated, each formula cell
 * without a format of its own gets one inferred from its formula, and the name, inputs, merged
 * formats and values go to the interchange builder.
 */
#include "app/sheet_cache.h"

#include "doc/interchange_build.h"
#include "formula/evaluator.h"
#include "formula/result_format.h"

namespace sheets::app {

doc::CellMap<model::NumberFormat> merged_formats(const doc::CellMap<std::string>& inputs,
                                                 const doc::CellMap<model::NumberFormat>& formats) {
  doc::CellMap<model::NumberFormat> merged = formats;
  // Built on first use: most sheets have no formula without a format of its own.
  std::optional<formula::CellFormats> explicit_formats;
  for (const auto& [cell, raw] : inputs) {
    // Only formulas (text starting with '=') lacking an explicit format are inferred; an explicit
    // format always wins.
    if (!raw.starts_with('=') || formats.contains(cell)) continue;
    if (!explicit_formats) explicit_formats.emplace(formats);
    // The text after '=' is inferred against the explicit formats only, never against formats
    // inferred earlier in this loop, so the order of the inputs does not change the result.
    if (auto inferred = formula::formula_result_format(std::string_view(raw).substr(1), *explicit_formats)) {
      merged.emplace(cell, *inferred);
    }
  }
  return merged;
}

doc::InterchangeSheet derive_sheet_cache(const doc::SheetSnapshot& snapshot) {
  const formula::CellValues values = formula::evaluate_sheet(snapshot.inputs);
  return doc::build_interchange_sheet(snapshot.name, snapshot.inputs, merged_formats(snapshot.inputs, snapshot.formats),
                                      values);
}

}  // namespace sheets::app
