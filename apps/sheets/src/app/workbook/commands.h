// The application's own commands and small queries: adding and selecting sheets, committing typed
// edits, and what the window reads about the active sheet and cell.
//
// A command that records an action returns the framework's refusal instead of its success text when the
// action was not applied (app/workbook/command_outcome.h). A commit is one `SetCells` action, however many cells
// it writes.
//
//   commit_cell_edits(scope, doc, {{"12%", 1, 1}});   // B2 = 0.12 with the percent format
//   app.show(add_sheet(scope, doc));                 // "Sheet4", active, A1 selected: "Added sheet"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <crdt/document.h>
#include <support/clock.h>

#include "app/workbook/command_outcome.h"
#include "fill/fill_series.h"
#include "grid/pending_edit.h"
#include "model/number_format.h"

namespace sheets::grid {
struct GridView;
}

namespace sheets::app {

struct StatusState;
struct WorkbookModel;
struct WorkbookScope;

// Appends "Sheet{n + 1}" and makes it the active sheet with A1 selected. An open editor is committed
// first, on the sheet it belongs to.
CommandOutcome add_sheet(WorkbookScope scope, crdt::Document& doc);
// Commits an open editor on the sheet that was active, then shows the sheet at `index` (clamped) at A1.
CommandOutcome select_sheet(WorkbookScope scope, crdt::Document& doc, std::uint64_t index);
// Commits the open editor's text on the sheet that is active now; nothing while it is closed. Only a
// refusal is shown.
CommandOutcome commit_open_editor(WorkbookScope scope, crdt::Document& doc);
// One `SetCells` on the active sheet for the edits in order; nothing is recorded for an empty list. Only
// a refusal is shown.
CommandOutcome commit_cell_edits(WorkbookScope scope, crdt::Document& doc,
                                 const std::vector<grid::PendingEdit>& pending);

// Pins the status pill and shows the bubble now.
void poke_status(StatusState& status, support::Instant now);

// The in-cell editor's caret as a character index while it is open.
std::optional<std::uint32_t> editor_caret_index(const grid::GridView& view);

// The identity of the sheet at `index`, or an empty text when there is none.
std::string sheet_id_at(const crdt::Document& doc, std::uint64_t index);
// The sheet that typed and pasted cells go into: the active one. Only while the saved workbook is still
// loading can the workbook have no sheet at all; cells written then go into a "Sheet1" added for them,
// which the opening keeps after the saved sheets, instead of being refused.
std::uint64_t sheet_for_cell_writes(WorkbookModel& workbook, crdt::Document& doc);
// The active cell's format as shown (explicit or inferred); General without one.
model::NumberFormat active_cell_format(const WorkbookModel& workbook, const grid::GridView& view);
// Input, value and format of a cell of the active sheet as the view holds them.
fill::CellSnapshot cell_snapshot(const grid::GridView& view, std::uint32_t col, std::uint32_t row);

}  // namespace sheets::app
