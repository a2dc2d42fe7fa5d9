#include "grid/cell_widths.h"

#include <atomic>

namespace sheets::grid {
namespace {

std::uint64_t next_revision() {
  static std::atomic<std::uint64_t> revisions{0};
  return ++revisions;
}

// Keeps a cell's width when it could widen its column.
void add_width(CellWidths& widths, model::CellRef cell, double width, double least) {
  if (!(width > least)) return;
  widths.wide_cells.emplace(cell, width);
  ++widths.columns[cell.col][width];
}

void remove_width(CellWidths& widths, model::CellRef cell) {
  const auto kept = widths.wide_cells.find(cell);
  if (kept == widths.wide_cells.end()) return;
  const auto column = widths.columns.find(cell.col);
  if (column != widths.columns.end()) {
    if (const auto entry = column->second.find(kept->second); entry != column->second.end() && --entry->second == 0) {
      column->second.erase(entry);
    }
    if (column->second.empty()) widths.columns.erase(column);
  }
  widths.wide_cells.erase(kept);
}

double value_width(const SheetData& data, model::CellRef cell, const model::CellValue& value,
                   const WidthMeasure& measure) {
  return needed_width(value, data.format(cell), measure);
}

}  // namespace

double needed_width(std::string_view shown, const WidthMeasure& measure) {
  if (shown.empty()) return 0.0;
  return measure.text.measure(shown, measure.font_size).width + 2 * kFitMargin * measure.zoom;
}

double needed_width(const model::CellValue& value, const model::NumberFormat& format, const WidthMeasure& measure) {
  if (std::holds_alternative<model::Empty>(value)) return 0.0;
  return needed_width(model::format_value(value, format), measure);
}

void measure_sheet(CellWidths& widths, const SheetData& data, const WidthMeasure& measure, bool inputs) {
  widths.wide_cells.clear();
  widths.columns.clear();
  widths.key = measure.key();
  widths.revision = next_revision();
  const double least = kDefaultColumnWidth * measure.zoom;
  const auto values = data.values();
  const auto raws = data.inputs();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& [cell, value] = values[i];
    // A cell whose value shows nothing needs no room, in either view.
    if (std::holds_alternative<model::Empty>(value)) continue;
    const double width = inputs ? needed_width(raws[i].raw, measure) : value_width(data, cell, value, measure);
    add_width(widths, cell, width, least);
  }
}

void measure_cells(CellWidths& widths, const SheetData& data, std::span<const model::CellRef> cells,
                   const WidthMeasure& measure) {
  if (widths.key != measure.key()) {
    measure_sheet(widths, data, measure);
    return;
  }
  if (cells.empty()) return;
  widths.revision = next_revision();
  const double least = kDefaultColumnWidth * measure.zoom;
  for (const model::CellRef cell : cells) {
    remove_width(widths, cell);
    if (const model::CellValue* value = data.value(cell)) add_width(widths, cell, value_width(data, cell, *value, measure), least);
  }
}

}  // namespace sheets::grid
