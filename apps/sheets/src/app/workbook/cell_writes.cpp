/*
 * Computes coordinates for gathered cell writes without wrapping, and records those writes as one
 * SetCells action on a chosen sheet.
 */
#include "app/workbook/cell_writes.h"

#include <algorithm>
#include <limits>

#include "app/workbook/commands.h"
#include "app/workbook/record.h"
#include "doc/layout.h"

namespace sheets::app {

std::uint32_t offset_coordinate(std::uint32_t base, std::uint64_t offset) {
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max();
  // The sum is taken in 64 bits, where neither operand exceeds the 32-bit maximum, so it cannot
  // overflow: base 4294967290 with offset 10 gives 4294967300, which clamps to 4294967295.
  return static_cast<std::uint32_t>(std::min(kLargest, base + std::min(offset, kLargest)));
}

actions::DispatchResult record_cell_writes(WorkbookModel& workbook, crdt::Document& doc, std::uint64_t sheet,
                                           std::vector<actions::CellItem> cells) {
  // With no sheets in the document the caller's index names nothing, so the sheet chosen by
  // sheet_for_cell_writes is written instead.
  if (doc::sheet_count_if_present(doc) == 0) sheet = sheet_for_cell_writes(workbook, doc);
  return record_action(workbook, doc,
                       actions::SheetsAction::set_cells(sheet, sheet_id_at(doc, sheet), std::move(cells)));
}

}  // namespace sheets::app
