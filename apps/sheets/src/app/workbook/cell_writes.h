// Cell writes that a window command gathers into one `SetCells` on the active sheet (paste and the
// fills), and how the command records them.
//
// An action that lists more than the framework's limit of cells is refused whatever it lists beyond
// the limit, so a command stops gathering one write past it (`kCellWriteBudget`): a paste onto a whole
// column then costs the limit, not the column, and the framework still gives its own refusal.
//
//   std::vector<actions::CellItem> cells = ...;
//   auto done = record_cell_writes(workbook, doc, workbook.derived.active_sheet, std::move(cells));
//   return outcome_of(done, "Filled down A1:A3");
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <crdt/document.h>

#include "actions/sheets_action.h"
#include "actions/typed_dispatch.h"
#include "actions/validation.h"

namespace sheets::app {

struct WorkbookModel;

inline constexpr std::size_t kCellWriteBudget = actions::kMaxCellsPerAction + 1;

// The sum saturated at the largest 32-bit coordinate, which the framework refuses as outside the grid
// instead of wrapping to a cell that the user did not aim at.
std::uint32_t offset_coordinate(std::uint32_t base, std::uint64_t offset);

// Records one `SetCells` with the writes in order on the sheet at `sheet`, with that sheet's identity.
actions::DispatchResult record_cell_writes(WorkbookModel& workbook, crdt::Document& doc, std::uint64_t sheet,
                                           std::vector<actions::CellItem> cells);

}  // namespace sheets::app
