/*
 * Builds a sheet's formats as shown, and its interchange form. An explicit format always wins: a
 * formula cell gets an inferred format only when it has none of its own. The format is found
 * either by parsing the formula text again or, for a kept evaluation, from its parsed trees. Those
 * trees are split into parts that may run at once, and the parts are joined back in order.
 * derive_sheet_cache evaluates a snapshot's inputs and hands them, with the merged formats, to the
 * interchange builder.
 */
#include "app/workbook/sheet_cache.h"

#include <utility>
#include <vector>

#include "doc/interchange_build.h"
#include "formula/evaluator.h"
#include "formula/result_format.h"
#include "formula/sheet_evaluation.h"

namespace sheets::app {

// Parses each formula's text after its '=' to infer a format. A cell that is no formula, or that
// already has an explicit format, keeps only what the explicit map gives it.
doc::CellMap<model::NumberFormat> merged_formats(const doc::CellMap<std::string>& inputs,
                                                 const doc::CellMap<model::NumberFormat>& formats) {
  doc::CellMap<model::NumberFormat> merged = formats;
  // Built on first use: most sheets have no formula without a format of its own.
  std::optional<formula::CellFormats> explicit_formats;
  for (const auto& [cell, raw] : inputs) {
    if (!raw.starts_with('=') || formats.contains(cell)) continue;
    if (!explicit_formats) explicit_formats.emplace(formats);
    if (auto inferred = formula::formula_result_format(std::string_view(raw).substr(1), *explicit_formats)) {
      merged.emplace(cell, *inferred);
    }
  }
  return merged;
}

std::vector<std::pair<model::CellRef, model::NumberFormat>> inferred_formats(
    const formula::SheetEvaluation& evaluation, const doc::CellMap<model::NumberFormat>& formats) {
  return inferred_formats(evaluation.inputs(), evaluation.trees(), formats);
}

std::vector<std::pair<model::CellRef, model::NumberFormat>> inferred_formats(
    std::span<const formula::CellInput> inputs, std::span<const formula::TreePtr> trees,
    const doc::CellMap<model::NumberFormat>& formats) {
  const formula::CellFormats explicit_formats(formats);
  // A large sheet's formulas in a few consecutive parts at once, each into a list of its own.
  std::vector<std::vector<std::pair<model::CellRef, model::NumberFormat>>> inferred(formula::stretch_count(inputs.size()));
  // Each call writes only to the list of its own part, so parts running at once share no list.
  // Appending parts 1 onward to part 0, in part order, gives back the inputs' order.
  formula::for_each_stretch(inputs.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
    for (std::size_t i = begin; i < end; ++i) {
      const formula::ParseResult* tree = trees[i].get();
      // Skips inputs that are no formula (a null tree) and trees that test false.
      if (tree == nullptr || !*tree) continue;
      // Most formulas imply no format: their explicit format is looked up only when one does.
      auto format = formula::result_format(**tree, explicit_formats);
      if (format && !formats.contains(inputs[i].ref)) inferred[part].emplace_back(inputs[i].ref, *format);
    }
  });
  for (std::size_t part = 1; part < inferred.size(); ++part) {
    inferred.front().insert(inferred.front().end(), inferred[part].begin(), inferred[part].end());
  }
  return std::move(inferred.front());
}

doc::CellMap<model::NumberFormat> merged_formats(const formula::SheetEvaluation& evaluation,
                                                 const doc::CellMap<model::NumberFormat>& formats) {
  doc::CellMap<model::NumberFormat> merged = formats;
  // The inferred list already leaves out cells that have an explicit format, so each emplace adds
  // a new entry.
  for (const auto& [cell, format] : inferred_formats(evaluation, formats)) merged.emplace(cell, format);
  return merged;
}

doc::InterchangeSheet derive_sheet_cache(const doc::SheetSnapshot& snapshot) {
  // The text-based merged_formats is used here, so each formula is parsed once more beside its
  // evaluation.
  const formula::CellValues values = formula::evaluate_sheet(snapshot.inputs);
  return doc::build_interchange_sheet(snapshot.name, snapshot.inputs, merged_formats(snapshot.inputs, snapshot.formats),
                                      values);
}

}  // namespace sheets::app
