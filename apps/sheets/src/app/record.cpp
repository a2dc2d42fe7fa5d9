/*
 * Sends workbook actions through the typed dispatcher with the toolkit's before and after hooks,
 * and turns a refused dispatch into display text.
 */
#include "app/record.h"

#include <kesp_ui/bound_dispatch.h>

#include "actions/action_labels.h"
#include "app/sheets_app.h"

namespace sheets::app {

actions::DispatchHooks toolkit_dispatch_hooks() {
  return actions::DispatchHooks{
      [](crdt::Document& doc) { return kesp_ui::bound_dispatch::typed_action_before(doc); },
      [](crdt::Document& doc, const crdt::Heads& before, const crdt::Heads& after) {
        kesp_ui::bound_dispatch::report_typed_action(doc, before, after);
      }};
}

actions::DispatchResult record_action(SheetsApp& app, crdt::Document& doc, const actions::SheetsAction& action) {
  // The hooks are built once, on the first action, and shared by every later one.
  static const actions::DispatchHooks hooks = toolkit_dispatch_hooks();
  return actions::dispatch_sheets_action(app.dispatch, doc, actions::kSheetsActionType, action,
                                         actions::describe_sheets_action(action), hooks);
}

void record_sheets_action(SheetsApp& app, crdt::Document& doc, const actions::SheetsAction& action) {
  (void)record_action(app, doc, action);
}

std::optional<std::string> refusal_text(const actions::DispatchResult& result) {
  // An applied action has no refusal text.
  if (result) return std::nullopt;
  return result.error().display();
}

}  // namespace sheets::app
