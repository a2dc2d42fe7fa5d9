// The active sheet as the grid reads it: a read-only view of what the application keeps of the sheet,
// its evaluation (values and inputs, looked up by cell), the formats its cells show with and the widths
// its cells need. The grid never copies or changes what the view points at; the application hands a
// new view whenever what the old one points at may have changed or moved (`show_sheet`), and an empty
// view, which reads as a sheet without cells, when no sheet shows.
//
//   SheetData data{&evaluation, &shown_formats, &widths, {3, 40}};
//   data.value({0, 0});    // A1's value, or nullptr
//   data.input({0, 0});    // "=B1*2"
#pragma once

#include <span>
#include <string_view>

#include "formula/cell_values.h"
#include "formula/sheet_evaluation.h"
#include "model/cell_ref.h"
#include "model/number_format.h"

namespace sheets::grid {

struct CellWidths;

struct SheetData {
  const formula::SheetEvaluation* evaluation = nullptr;
  const formula::CellMap<model::NumberFormat>* formats = nullptr;  // explicit or inferred
  const CellWidths* widths = nullptr;
  // The furthest column and the furthest row that hold an input (each on its own).
  model::CellRef reach;

  // Null for a cell without an input.
  const model::CellValue* value(model::CellRef cell) const {
    return evaluation == nullptr ? nullptr : evaluation->find(cell);
  }
  // Empty for a cell without an input.
  std::string_view input(model::CellRef cell) const {
    return evaluation == nullptr ? std::string_view() : evaluation->raw(cell);
  }
  // Null for a cell without a format.
  const model::NumberFormat* find_format(model::CellRef cell) const {
    if (formats == nullptr || formats->empty()) return nullptr;
    const auto found = formats->find(cell);
    return found == formats->end() ? nullptr : &found->second;
  }
  // General for a cell without a format.
  model::NumberFormat format(model::CellRef cell) const {
    const model::NumberFormat* found = find_format(cell);
    return found == nullptr ? model::NumberFormat{} : *found;
  }
  // One entry per cell with an input, in reading order; `inputs` parallel to `values`.
  std::span<const formula::CellValues::Entry> values() const {
    return evaluation == nullptr ? std::span<const formula::CellValues::Entry>() : evaluation->values();
  }
  std::span<const formula::CellInput> inputs() const {
    return evaluation == nullptr ? std::span<const formula::CellInput>() : evaluation->inputs();
  }
};

}  // namespace sheets::grid
