// The window's commands on the current selection, built afresh on every request as action specs whose
// payloads are computed now: running a command later replays exactly what the list showed. The same list
// feeds the resource tree, the application's action resources and the command palette.
//
//   actions::CommandListing listing = command_list(app.workbook, app.view);
//   listing.commands.front().id;   // "insert-column-chart"
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "actions/resource_tree.h"
#include "actions/sheets_action.h"

namespace sheets::grid {
struct GridView;
}

namespace sheets::app {

struct WorkbookModel;

actions::CommandListing command_list(const WorkbookModel& workbook, const grid::GridView& view);

// Appends the write of "=SUM({top}:{bottom})" over column `col` into (col, target_row), without a format.
void push_column_sum(std::vector<actions::CellItem>& writes, std::uint32_t col, std::uint32_t top,
                     std::uint32_t bottom, std::uint32_t target_row);

// The AutoSum over the run of numbers or formulas right above the active cell: the write of
// "=SUM({top}:{above})" at the active cell, or nothing in the first row or without such a run.
std::optional<actions::CellItem> autosum_write(const grid::GridView& view);

}  // namespace sheets::app
