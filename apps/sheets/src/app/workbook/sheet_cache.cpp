#include "app/workbook/sheet_cache.h"

#include "doc/interchange_build.h"
#include "formula/evaluator.h"
#include "formula/result_format.h"

namespace sheets::app {

namespace {

template <class Inputs, class Cell, class Raw>
doc::CellMap<model::NumberFormat> merge_formats(const Inputs& inputs, const doc::CellMap<model::NumberFormat>& formats,
                                                Cell cell_of, Raw raw_of) {
  doc::CellMap<model::NumberFormat> merged = formats;
  // Built on first use: most sheets have no formula without a format of its own.
  std::optional<formula::CellFormats> explicit_formats;
  for (const auto& input : inputs) {
    const model::CellRef cell = cell_of(input);
    const std::string_view raw = raw_of(input);
    if (!raw.starts_with('=') || formats.contains(cell)) continue;
    if (!explicit_formats) explicit_formats.emplace(formats);
    if (auto inferred = formula::formula_result_format(raw.substr(1), *explicit_formats)) {
      merged.emplace(cell, *inferred);
    }
  }
  return merged;
}

}  // namespace

doc::CellMap<model::NumberFormat> merged_formats(const doc::CellMap<std::string>& inputs,
                                                 const doc::CellMap<model::NumberFormat>& formats) {
  return merge_formats(
      inputs, formats, [](const auto& input) { return input.first; },
      [](const auto& input) { return std::string_view(input.second); });
}

doc::CellMap<model::NumberFormat> merged_formats(std::span<const formula::CellInput> inputs,
                                                 const doc::CellMap<model::NumberFormat>& formats) {
  return merge_formats(
      inputs, formats, [](const formula::CellInput& input) { return input.ref; },
      [](const formula::CellInput& input) { return input.raw; });
}

doc::InterchangeSheet derive_sheet_cache(const doc::SheetSnapshot& snapshot) {
  const formula::CellValues values = formula::evaluate_sheet(snapshot.inputs);
  return doc::build_interchange_sheet(snapshot.name, snapshot.inputs, merged_formats(snapshot.inputs, snapshot.formats),
                                      values);
}

}  // namespace sheets::app
