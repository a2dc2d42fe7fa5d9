// Operations that the suite hands the window outside the document's actions: a direct dispatch (the
// palette, go to cell, the formula view, reveals, and imports or exports that ask the file chooser), and
// the two-phase lifecycle of an import or export (begin, then finish or cancel by its 16-byte id), whose
// progress the tick moves forward.
//
// One predicate, `interchange_in_progress`, guards every way to start an import or export: a file dialog
// waiting, a recorded request, a running worker, a held result, a running lifecycle operation or an
// outcome not yet collected. Requests and results carry their owner (a lifecycle id, or none for the
// menus), and only the lifecycle's own dialog answers and results end it.
//
//   auto r = begin_operation(app, doc, id, DispatchKind::Effect, encoded_export_with_path);   // pending
//   ...ticks...
//   cancel_operation(app.jobs, id, false);   // no outcome yet: asks the tick to publish the held export
//   cancel_operation(app.jobs, id, false);   // OperationSucceeded{id}
#pragma once

#include <optional>

#include <crdt/document.h>
#include <kesp_actions/dispatch_kind.h>
#include <kesp_actions/encoded_action.h>
#include <kesp_ui/operation.h>

#include "app/workbook/command_outcome.h"

namespace sheets::app {

class SheetsApp;
struct InterchangeJobs;

// An import or export path with a NUL byte in it is refused before anything is read or written.
inline constexpr std::string_view kNulInPath = "the file path contains a NUL byte; nothing was read or written";

bool interchange_in_progress(const InterchangeJobs& jobs);

kesp_ui::DispatchResult dispatch_operation(SheetsApp& app, crdt::Document& doc, kesp_actions::DispatchKind kind,
                                           const kesp_actions::EncodedAction& action);
kesp_ui::BeginResult begin_operation(SheetsApp& app, crdt::Document& doc, const kesp_ui::OperationId& id,
                                     kesp_actions::DispatchKind kind, const kesp_actions::EncodedAction& action);
// What finishing or cancelling an operation answers: its outcome once there is one, and the status text.
struct OperationAnswer {
  std::optional<kesp_ui::OperationOutcome> outcome;
  CommandOutcome shown;
};

// Finish (`cancel` false: ask the tick to complete a held result) or cancel.
OperationAnswer cancel_operation(InterchangeJobs& jobs, const kesp_ui::OperationId& id, bool cancel);

}  // namespace sheets::app
