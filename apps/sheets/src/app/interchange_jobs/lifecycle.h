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
// The operations change the jobs and the grid view only; a status text to show and what the window itself
// must do (open the palette, switch the formula view) come back with the result for the application.
//
//   auto run = begin_operation({app.jobs, app.workbook, app.view}, doc, id, DispatchKind::Effect,
//                              encoded_export_with_path);                  // run.result: pending
//   ...ticks...
//   cancel_operation(app.jobs, id, false);   // no outcome yet: asks the tick to publish the held export
//   cancel_operation(app.jobs, id, false);   // OperationSucceeded{id}
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <crdt/document.h>
#include <kesp_actions/dispatch_kind.h>
#include <kesp_actions/encoded_action.h>
#include <kesp_ui/operation.h>

#include "app/workbook/command_outcome.h"

namespace sheets::grid {
struct GridView;
}

namespace sheets::app {

struct InterchangeJobs;
struct WorkbookModel;

// An import or export path with a NUL byte in it is refused before anything is read or written.
inline constexpr std::string_view kNulInPath = "the file path contains a NUL byte; nothing was read or written";

bool interchange_in_progress(const InterchangeJobs& jobs);

// What an operation works on: the jobs, the workbook it reads sheet names and cells from, and the grid
// view it moves.
struct OperationScope {
  InterchangeJobs& jobs;
  const WorkbookModel& workbook;
  grid::GridView& view;
};

// What an operation asks of the window beyond the jobs and the grid view.
enum class WindowOperation : std::uint8_t { None, OpenCommandPalette, ToggleFormulaView };

// The toolkit's answer, the status text to show and what the window must then do.
template <class Result>
struct OperationRun {
  Result result;
  CommandOutcome shown;
  WindowOperation window = WindowOperation::None;

  OperationRun(Result result, CommandOutcome shown = {}, WindowOperation window = WindowOperation::None)
      : result(std::move(result)), shown(std::move(shown)), window(window) {}
};

OperationRun<kesp_ui::DispatchResult> dispatch_operation(OperationScope scope, const crdt::Document& doc,
                                                         kesp_actions::DispatchKind kind,
                                                         const kesp_actions::EncodedAction& action);
OperationRun<kesp_ui::BeginResult> begin_operation(OperationScope scope, const crdt::Document& doc,
                                                   const kesp_ui::OperationId& id, kesp_actions::DispatchKind kind,
                                                   const kesp_actions::EncodedAction& action);
// What finishing or cancelling an operation answers: its outcome once there is one, and the status text.
struct OperationAnswer {
  std::optional<kesp_ui::OperationOutcome> outcome;
  CommandOutcome shown;
};

// Finish (`cancel` false: ask the tick to complete a held result) or cancel.
OperationAnswer cancel_operation(InterchangeJobs& jobs, const kesp_ui::OperationId& id, bool cancel);

}  // namespace sheets::app
