// Applying an action to the workbook document: validation (validation.h), then the writes of the variant,
// committed as one change.
//
// Every refusal comes before the first write, so a refused action leaves the document and its heads as
// they were. Sheets are found by identity, and insertion positions by the anchors' identities. Inserting
// or deleting a row or column re-keys every cell of the sheet, rewrites every formula of it, and moves,
// shrinks or removes its charts and comment anchors; an insertion that would push content off the grid
// is refused instead.
//
//   auto done = apply_sheets_action(doc, SheetsAction{SheetsAction::InsertRow{0, sheet_id, 1}});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <crdt/document.h>
#include <kesp_actions/action_error.h>
#include <tl/expected.hpp>

#include "actions/sheets_action.h"
#include "actions/validation.h"

namespace sheets::actions {

ActionResult apply_sheets_action(crdt::Document& doc, const SheetsAction& action);

// The index of the sheet with the identity, or "sheet target no longer exists".
tl::expected<std::uint64_t, kesp_actions::ActionError> resolve_sheet_target(const crdt::Document& doc,
                                                                            std::string_view sheet_id);
// The position named by the anchors in the list of sheets without the moving one: the before anchor's
// position, else the after anchor's plus one, else 0; refused as `check_insertion_anchor` refuses.
tl::expected<std::uint64_t, kesp_actions::ActionError> resolve_insertion_anchor(
    const crdt::Document& doc, const std::optional<std::string>& before, const std::optional<std::string>& after,
    std::optional<std::string_view> moving);

// Each write in list order: its input, then its format when it has one.
void write_cell_writes(crdt::Document& doc, std::uint64_t sheet, const std::vector<CellWrite>& cells);

// Moves the charts and comment anchors of the sheet for a row or column change at `at`.
void shift_annotations_for_insert_row(crdt::Document& doc, std::uint64_t sheet, std::uint32_t at);
void shift_annotations_for_delete_row(crdt::Document& doc, std::uint64_t sheet, std::uint32_t at);
void shift_annotations_for_insert_column(crdt::Document& doc, std::uint64_t sheet, std::uint32_t at);
void shift_annotations_for_delete_column(crdt::Document& doc, std::uint64_t sheet, std::uint32_t at);

}  // namespace sheets::actions
