/*
 * Serves the window's operations. dispatch_operation runs one at once; begin_operation starts one
 * under the lifecycle; cancel_operation later cancels it, collects its outcome or asks for its
 * commit. Both entry points parse the encoded action, check its kind and share run_operation. A
 * file operation with a path is accepted only by begin_operation, which stores it in
 * pending_request for the next tick. One without a path opens a dialog whose chooser is tied to
 * the operation's id. interchange_in_progress reads every job slot, so only one job runs at a
 * time.
 */
#include "app/interchange_jobs/lifecycle.h"

#include <utility>

#include <fmt/core.h>

#include "actions/action_specs.h"
#include "actions/typed_dispatch.h"
#include "app/interchange_jobs/file_requests.h"
#include "app/interchange_jobs/interchange_jobs.h"
#include "app/status_texts.h"
#include "app/workbook/derived_sheets.h"
#include "app/workbook/workbook_model.h"
#include "doc/annotations.h"
#include "doc/sheet_list.h"
#include "grid/selection.h"
#include "model/ascii.h"
#include "model/cell_ref.h"
#include "model/numeric.h"

namespace sheets::app {
namespace {

using actions::SheetsOperation;
using kesp_actions::DispatchKind;
using kesp_ui::OperationError;

struct FileRequest {
  bool export_flag = false;
  doc::InterchangeFormat format = doc::InterchangeFormat::Csv;
  // This points into the operation it was taken from and is valid only while that operation lives.
  const std::optional<std::string>* path = nullptr;
};

// Maps the six import and export operations to their direction and format; every other operation
// gives none.
std::optional<FileRequest> file_request(const SheetsOperation& operation) {
  using Format = doc::InterchangeFormat;
  return std::visit(
      [](const auto& op) -> std::optional<FileRequest> {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, SheetsOperation::ImportCsv>) return FileRequest{false, Format::Csv, &op.path};
        if constexpr (std::is_same_v<T, SheetsOperation::ImportXlsx>) return FileRequest{false, Format::Xlsx, &op.path};
        if constexpr (std::is_same_v<T, SheetsOperation::ImportOds>) return FileRequest{false, Format::Ods, &op.path};
        if constexpr (std::is_same_v<T, SheetsOperation::ExportCsv>) return FileRequest{true, Format::Csv, &op.path};
        if constexpr (std::is_same_v<T, SheetsOperation::ExportXlsx>) return FileRequest{true, Format::Xlsx, &op.path};
        if constexpr (std::is_same_v<T, SheetsOperation::ExportOds>) return FileRequest{true, Format::Ods, &op.path};
        return std::nullopt;
      },
      operation.value);
}

// The operation in `action`, or why it is not one this window runs for `kind`.
using Parsed = std::variant<SheetsOperation, kesp_ui::OperationNotHandled, OperationError>;

// An empty outer parse result means the type is not a sheets operation and is not handled. A
// payload that fails to parse, or whose own kind differs from `kind`, becomes an OperationError.
Parsed parse_operation(DispatchKind kind, const kesp_actions::EncodedAction& action) {
  auto parsed = actions::parse_operation_payload(action.type_id, action.payload_text());
  if (!parsed) return kesp_ui::OperationNotHandled{};
  if (!*parsed) return OperationError{parsed->error().text()};
  const DispatchKind own = actions::operation_kind(**parsed);
  if (own != kind) {
    return OperationError{fmt::format("operation kind {} does not match sheets operation kind {}",
                                      kesp_actions::dispatch_kind_name(kind), kesp_actions::dispatch_kind_name(own))};
  }
  return std::move(**parsed);
}

CommandOutcome go_to_cell(grid::GridView& view, std::string_view reference) {
  const std::string_view trimmed = model::trim_white_space(reference);
  // The reference is trimmed and cut at its first colon or space, so " b7:C9 " jumps to b7 and
  // shows it as "B7". A name that does not parse, or lies outside the grid, reports the whole
  // trimmed text.
  const std::string_view piece = model::trim_white_space(trimmed.substr(0, trimmed.find_first_of(": ")));
  const std::optional<model::CellRef> cell = model::parse_a1_name(piece);
  if (!cell || !model::within_grid(*cell)) return shown(fmt::format(status_text::kNotAReference, trimmed));
  grid::set_grid_extent(view, cell->col, cell->row);
  return shown(fmt::format(status_text::kJumpedTo, model::ascii_upper(piece)));
}

// Whether a sheet exists is judged by a linear scan of the search catalogue, not by the document.
const SheetSearchEntry* catalogued_sheet(const WorkbookModel& workbook, std::string_view sheet_id) {
  for (const SheetSearchEntry& entry : workbook.derived.search_entries) {
    if (entry.sheet_id == sheet_id) return &entry;
  }
  return nullptr;
}

// A cell that search knows (it holds something), or the corner a chart or comment of the sheet opens
// at, which may well be empty.
bool revealable_cell(const WorkbookModel& workbook, const crdt::Document& doc,
                     const SheetsOperation::RevealCell& reveal) {
  // The sheet must be catalogued. The cell is accepted if the evaluation holds a value there, or
  // else if a chart or comment of that sheet in the document starts at it.
  if (catalogued_sheet(workbook, reveal.sheet_id) == nullptr) return false;
  const DerivedSheet* sheet =
      workbook.derived.sheets ? find_derived_sheet(*workbook.derived.sheets, reveal.sheet_id) : nullptr;
  if (sheet != nullptr && sheet->evaluation.find({reveal.col, reveal.row}) != nullptr) return true;
  const std::optional<std::uint64_t> index = doc::find_sheet_index(doc, reveal.sheet_id);
  if (!index) return false;
  const model::CellRef at{reveal.col, reveal.row};
  for (const doc::SheetChart& chart : doc::read_sheet_charts(doc, *index)) {
    if (chart.range.first() == at) return true;
  }
  for (const doc::SheetComment& comment : doc::read_sheet_comments(doc, *index)) {
    if (comment.range.first() == at) return true;
  }
  return false;
}

OperationRun<kesp_ui::DispatchResult> run_operation(OperationScope scope, const crdt::Document& doc,
                                                    const SheetsOperation& operation) {
  using Run = OperationRun<kesp_ui::DispatchResult>;
  const DerivedState& derived = scope.workbook.derived;
  if (std::optional<FileRequest> file = file_request(operation)) {
    // A path cannot be served here, because only the lifecycle's begin can record a pending
    // request for the tick.
    if (*file->path) return {OperationError{"direct spreadsheet I/O requires lifecycle dispatch"}};
    // Busy is checked before the request functions run, so a waiting dialog is refused aloud here
    // instead of being dropped silently as the menus are.
    if (interchange_in_progress(scope.jobs)) return {OperationError{std::string(interchange::kInterchangeBusy)}};
    if (file->export_flag) {
      return {kesp_ui::DispatchHandled{},
              request_export_path(scope.jobs, export_sheet_name(derived.sheet_names, derived.active_sheet),
                                  file->format)};
    }
    return {kesp_ui::DispatchHandled{}, request_import_path(scope.jobs, file->format)};
  }
  return std::visit(
      [&](const auto& op) -> Run {
        using T = std::decay_t<decltype(op)>;
        // Window operations go back to the caller as a WindowOperation. The reveals only set
        // pending_reveal for the next tick and fall through to DispatchHandled, as does any other
        // operation.
        if constexpr (std::is_same_v<T, SheetsOperation::OpenCommandPalette>) {
          return {kesp_ui::DispatchHandled{}, {}, WindowOperation::OpenCommandPalette};
        } else if constexpr (std::is_same_v<T, SheetsOperation::GoToCell>) {
          return {kesp_ui::DispatchHandled{}, go_to_cell(scope.view, op.reference)};
        } else if constexpr (std::is_same_v<T, SheetsOperation::ToggleFormulaView>) {
          return {kesp_ui::DispatchHandled{}, {}, WindowOperation::ToggleFormulaView};
        } else if constexpr (std::is_same_v<T, SheetsOperation::RevealSheet>) {
          if (catalogued_sheet(scope.workbook, op.sheet_id) == nullptr) return {OperationError{"sheet no longer exists"}};
          // A sheet reveal jumps to its top-left cell.
          scope.jobs.pending_reveal = PendingReveal{op.sheet_id, {0, 0}};
        } else if constexpr (std::is_same_v<T, SheetsOperation::RevealCell>) {
          if (!revealable_cell(scope.workbook, doc, op)) return {OperationError{"cell no longer exists"}};
          scope.jobs.pending_reveal = PendingReveal{op.sheet_id, {op.col, op.row}};
        }
        return {kesp_ui::DispatchHandled{}};
      },
      operation.value);
}

}  // namespace

bool interchange_in_progress(const InterchangeJobs& jobs) {
  // Any filled slot counts as in progress, including a finished outcome that has not yet been
  // collected.
  return jobs.chooser || jobs.pending_request || jobs.worker.receiver || jobs.worker.busy || jobs.held ||
         jobs.lifecycle || jobs.outcome;
}

OperationRun<kesp_ui::DispatchResult> dispatch_operation(OperationScope scope, const crdt::Document& doc,
                                                         DispatchKind kind, const kesp_actions::EncodedAction& action) {
  // Document-kind dispatches are never handled by this window.
  if (kind == DispatchKind::Document) return {kesp_ui::OperationNotHandled{}};
  Parsed parsed = parse_operation(kind, action);
  if (auto* error = std::get_if<OperationError>(&parsed)) return {std::move(*error)};
  if (std::holds_alternative<kesp_ui::OperationNotHandled>(parsed)) return {kesp_ui::OperationNotHandled{}};
  return run_operation(scope, doc, std::get<SheetsOperation>(parsed));
}

OperationRun<kesp_ui::BeginResult> begin_operation(OperationScope scope, const crdt::Document& doc,
                                                   const kesp_ui::OperationId& id, DispatchKind kind,
                                                   const kesp_actions::EncodedAction& action) {
  Parsed parsed = parse_operation(kind, action);
  if (auto* error = std::get_if<OperationError>(&parsed)) return {std::move(*error)};
  if (std::holds_alternative<kesp_ui::OperationNotHandled>(parsed)) return {kesp_ui::OperationNotHandled{}};
  const SheetsOperation& operation = std::get<SheetsOperation>(parsed);
  InterchangeJobs& state = scope.jobs;

  const std::optional<FileRequest> file = file_request(operation);
  if (file) {
    // The file system would read such a path up to its NUL byte: a different file from the one named.
    if (*file->path && (*file->path)->find('\0') != std::string::npos) return {OperationError{std::string(kNulInPath)}};
    if (interchange_in_progress(state)) return {OperationError{std::string(interchange::kInterchangeBusy)}};
    // With a path, nothing runs now: the tick starts the recorded request, and the operation stays
    // pending.
    if (*file->path) {
      state.pending_request = PendingRequest{id, operation};
      return {kesp_ui::BeginPending{}};
    }
  }
  OperationRun<kesp_ui::DispatchResult> dispatched = run_operation(scope, doc, operation);
  if (auto* error = std::get_if<OperationError>(&dispatched.result)) return {std::move(*error)};
  if (std::holds_alternative<kesp_ui::OperationNotHandled>(dispatched.result)) return {kesp_ui::OperationNotHandled{}};
  OperationRun<kesp_ui::BeginResult> begun{kesp_ui::BeginCompleted{}, std::move(dispatched.shown), dispatched.window};
  // A non-file operation completes at once; a file operation without a path stays pending while
  // its dialog is open.
  if (!file) return begun;
  begun.result = kesp_ui::BeginPending{};
  state.lifecycle = true;
  state.lifecycle_id = id;
  if (state.chooser) {
    state.chooser->owner = id;
    return begun;
  }
  // The dialog did not open: the operation ends here, as a failure the caller collects, never as done.
  state.lifecycle = false;
  state.outcome = kesp_ui::OperationFailed{id, "sheets.portal_failed", "File chooser unavailable: the dialog did not open",
                                           std::nullopt, false};
  return begun;
}

// When `cancel` is set and `id` matches the pending request or the running lifecycle, every job
// slot tied to it is cleared and a Cancelled outcome is recorded. That outcome is collected in the
// same call, so a cancel returns it at once. Without `cancel`, a running lifecycle with this id is
// marked for commit instead.
OperationAnswer cancel_operation(InterchangeJobs& jobs, const kesp_ui::OperationId& id, bool cancel) {
  OperationAnswer answer;
  const bool pending = jobs.pending_request && jobs.pending_request->id == id;
  const bool running = jobs.lifecycle && jobs.lifecycle_id == id;
  if (cancel && (pending || running)) {
    jobs.pending_request.reset();
    // Only the lifecycle's own dialog goes; a menu's cannot be waiting beside a running lifecycle.
    if (jobs.chooser && jobs.chooser->owner == id) jobs.chooser.reset();
    jobs.held.reset();  // an export's temporary file goes with it
    jobs.commit_requested = false;
    // Only a worker job this operation started is flagged; a job the menus started keeps running.
    if (jobs.worker.busy && jobs.job_owner == id) jobs.worker.cancelled = true;
    jobs.lifecycle = false;
    answer.shown = shown(status_text::kOperationCancelled);
    jobs.outcome = kesp_ui::OperationCancelled{id, "spreadsheet operation cancelled before it changed data or files"};
  }
  // An outcome that belongs to another id stays in place for its own caller.
  if (jobs.outcome && std::visit([](const auto& o) { return o.id; }, *jobs.outcome) == id) {
    answer.outcome = std::exchange(jobs.outcome, std::nullopt);
    return answer;
  }
  if (jobs.lifecycle && jobs.lifecycle_id == id) {
    jobs.commit_requested = true;
    jobs.commit_id = id;
  }
  return answer;
}

}  // namespace sheets::app
