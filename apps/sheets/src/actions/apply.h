// Applying an action to the workbook document: validation (validation.h), then the writes of the variant,
// inside one document transaction that becomes one change.
//
// Validation refuses before anything is written, and the document's refusal of a write rolls the
// transaction back, so a refused action leaves the document, its heads and every read as they were.
// Sheets are found by identity, and insertion positions by the anchors' identities. Inserting or deleting
// a row or column writes the cells whose position or formula changes, and moves, shrinks or removes its
// charts and comment anchors; an insertion that would push content off the grid is refused instead.
//
//   auto done = apply_sheets_action(doc, SheetsAction{SheetsAction::InsertRow{0, sheet_id, 1}});
#pragma once

#include <crdt/document.h>

#include "actions/sheets_action.h"
#include "actions/validation.h"

namespace sheets::actions {

ActionResult apply_sheets_action(crdt::Document& doc, const SheetsAction& action);

}  // namespace sheets::actions
