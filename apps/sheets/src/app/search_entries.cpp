/*
 * Builds one search entry per sheet straight from the document. Each sheet that has a resource
 * identity is read, evaluated and formatted, and every cell with a non-empty input becomes a
 * search cell holding its input, its shown value and its position. Sheets without an identity are
 * skipped, so there can be fewer entries than sheets.
 */
#include "app/search_entries.h"

#include <algorithm>

#include "app/sheet_cache.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "formula/evaluator.h"

namespace sheets::app {

std::vector<SheetSearchEntry> build_search_entries(crdt::Document& doc, model::Currency currency) {
  std::vector<SheetSearchEntry> entries;
  const std::uint64_t count = doc::sheet_count(doc);
  for (std::uint64_t index = 0; index < count; ++index) {
    std::optional<std::string> id = doc::sheet_resource_id(doc, index);
    if (!id) continue;
    doc::SheetSnapshot snapshot = doc::read_sheet_snapshot(doc, index, currency);
    const formula::CellValues values = formula::evaluate_sheet(snapshot.inputs);
    const doc::CellMap<model::NumberFormat> formats = merged_formats(snapshot.inputs, snapshot.formats);
    SheetSearchEntry entry{std::move(*id), std::move(snapshot.name), {}};
    entry.cells.reserve(values.size());
    // The values come in reading order, one per input.
    for (const auto& [cell, value] : values) {
      const auto input = snapshot.inputs.find(cell);
      if (input == snapshot.inputs.end() || input->second.empty()) continue;
      const auto format = formats.find(cell);
      // A value that evaluates to Empty is shown as an empty string, and a cell with no merged
      // format uses a default NumberFormat.
      std::string shown = std::holds_alternative<model::Empty>(value)
                              ? std::string()
                              : model::format_value(value, format == formats.end() ? model::NumberFormat{} : format->second);
      entry.cells.push_back(SearchCell{input->second, std::move(shown), cell.col, cell.row});
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace sheets::app
