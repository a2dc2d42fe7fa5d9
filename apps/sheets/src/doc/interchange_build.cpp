#include "doc/interchange_build.h"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "formula/conversions.h"
#include "model/number_format.h"

namespace sheets::doc {
namespace {

// A copy whose capacity fits its length: the number printers may hand back texts with a large spare
// buffer, and an export holds one text per cell.
std::string fitted(std::string text) { return text.capacity() > 2 * text.size() + 16 ? std::string(text) : text; }

InterchangeCell make_cell(const std::string& input, const model::CellValue* value, model::NumberFormat format) {
  bool is_formula = !input.empty() && input.front() == '=';
  InterchangeCell cell;
  cell.format = format;
  if (const double* number = value == nullptr ? nullptr : std::get_if<double>(value)) {
    cell.text = fitted(model::number_text(*number));
    if (std::isfinite(*number)) cell.number = *number;
    if (is_formula) cell.formula = input;
  } else if (is_formula) {
    cell.text = value == nullptr ? std::string() : fitted(formula::value_display_text(*value));
    cell.formula = input;
    if (const bool* truth = value == nullptr ? nullptr : std::get_if<bool>(value)) cell.truth = *truth;
    if (const auto* error = value == nullptr ? nullptr : std::get_if<model::FormulaError>(value)) cell.error = *error;
  } else if (!input.empty() && input.front() == '\'') {
    cell.text = input.substr(1);
  } else {
    cell.text = input;
  }
  return cell;
}

}  // namespace

InterchangeSheet build_interchange_sheet(std::string name, const CellMap<std::string>& inputs,
                                         const CellMap<model::NumberFormat>& formats,
                                         const formula::CellValues& values) {
  // Populated slots in reading order, sorted on one integer key; the extent is the largest column and row.
  struct Slot {
    std::uint64_t order;  // row in the high half, column in the low half
    const std::string* input;
  };
  std::vector<Slot> slots;
  slots.reserve(inputs.size());
  std::size_t width = 1;
  for (const auto& [ref, input] : inputs) {
    slots.push_back(Slot{(std::uint64_t{ref.row} << 32) | ref.col, &input});
    width = std::max<std::size_t>(width, std::size_t{ref.col} + 1);
  }
  std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.order < b.order; });

  InterchangeSheet sheet(std::move(name));
  if (slots.empty()) {
    sheet.push_empty_rows(1, width);
    return sheet;
  }
  sheet.reserve_cells(slots.size());
  // The evaluator's values come in reading order too, so one forward walk finds each slot's value.
  auto value = values.begin();
  for (const Slot& slot : slots) {
    model::CellRef ref{static_cast<std::uint32_t>(slot.order), static_cast<std::uint32_t>(slot.order >> 32)};
    if (sheet.row_count() <= ref.row) {
      sheet.push_empty_rows(ref.row - sheet.row_count(), width);
      sheet.begin_row(width);
    }
    while (value != values.end() && formula::row_major_less(value->first, ref)) ++value;
    const model::CellValue* cell_value = value != values.end() && value->first == ref ? &value->second : nullptr;
    auto format = formats.find(ref);
    sheet.add_cell(ref.col,
                   make_cell(*slot.input, cell_value, format == formats.end() ? model::NumberFormat{} : format->second));
  }
  return sheet;
}

}  // namespace sheets::doc
