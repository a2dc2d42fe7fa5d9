// How window commands change the workbook: each change is one `SheetsAction`, labelled for the suite and
// dispatched through the action framework under "sheets.action", which validates it and writes it into
// the document in one step. The toolkit's bound-dispatch hooks see every dispatch.
//
// A command reads the result (`record_action`) and, when the framework refused the action, returns the
// refusal instead of its own success text (`outcome_of`).
//
//   auto done = record_action(workbook, doc, SheetsAction::add_sheet("Sheet4"));
//   return outcome_of(done, "Added sheet");
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <crdt/document.h>

#include "actions/sheets_action.h"
#include "actions/typed_dispatch.h"
#include "app/workbook/command_outcome.h"

namespace sheets::app {

struct WorkbookModel;

// The toolkit's `typed_action_before` and `report_typed_action` as dispatch hooks.
actions::DispatchHooks toolkit_dispatch_hooks();

actions::DispatchResult record_action(WorkbookModel& workbook, crdt::Document& doc,
                                      const actions::SheetsAction& action);
// The same, for callers that do not look at the result.
void record_sheets_action(WorkbookModel& workbook, crdt::Document& doc, const actions::SheetsAction& action);

// The text to show instead of a command's success text: the framework's message when the action was not
// applied, nothing when it was.
std::optional<std::string> refusal_text(const actions::DispatchResult& result);

// The framework's refusal when the action was not applied; otherwise `success`.
CommandOutcome outcome_of(const actions::DispatchResult& result, std::string_view success);
// The refusal when the action was not applied; nothing when it was.
CommandOutcome refusal_of(const actions::DispatchResult& result);

}  // namespace sheets::app
