// A small sheet for grid tests, written as raw inputs and kept as the application keeps a sheet: its
// evaluation, its shown formats and its cells' widths, which the view reads in place.
//
//   TestSheet sheet({{{0, 0}, "1200"}, {{0, 1}, "=A1+1"}});
//   sheet.show(view);   // the view reads A1 = 1200, A2 = 1201
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "formula/sheet_evaluation.h"
#include "grid/cell_widths.h"
#include "grid/grid_view.h"
#include "grid/sheet_data.h"

namespace sheets::grid {

struct TestSheet {
  formula::SheetEvaluation evaluation;
  CellMap<model::NumberFormat> formats;
  CellWidths widths;

  explicit TestSheet(const CellMap<std::string>& inputs = {}, CellMap<model::NumberFormat> shown_formats = {})
      : formats(std::move(shown_formats)) {
    evaluation.reset(inputs, formula::EvalClock::time_point{});
  }

  SheetData data() const {
    model::CellRef reach;
    for (const formula::CellInput& input : evaluation.inputs()) {
      reach = {std::max(reach.col, input.ref.col), std::max(reach.row, input.ref.row)};
    }
    return SheetData{&evaluation, &formats, &widths, reach};
  }
  // Shows the sheet in the view, its widths measured as `text` measures for it.
  void show(GridView& view, const kesp_ui::TextRenderer& text = kesp_ui::TextRenderer::deterministic()) {
    measure_sheet(widths, data(), width_measure(view, text));
    show_sheet(view, data());
  }
  // Writes these inputs (empty: cleared), measures what the evaluation computed again and shows it.
  void write(GridView& view, std::span<const formula::CellChange> changes, const kesp_ui::TextRenderer& text) {
    evaluation.update(changes, formula::EvalClock::time_point{});
    std::vector<model::CellRef> cells;
    for (const formula::CellChange& change : changes) cells.push_back(change.ref);
    const auto& report = evaluation.last_report();
    if (report.cells) cells.insert(cells.end(), report.cells->begin(), report.cells->end());
    std::sort(cells.begin(), cells.end(), formula::row_major_less);
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    if (report.whole) {
      measure_sheet(widths, data(), width_measure(view, text));
    } else {
      measure_cells(widths, data(), cells, width_measure(view, text));
    }
    show_sheet(view, data());
  }
};

}  // namespace sheets::grid
