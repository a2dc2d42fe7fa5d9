#include "app/interchange_jobs/lifecycle.h"

#include <utility>

#include <fmt/format.h>

#include "actions/action_specs.h"
#include "actions/typed_dispatch.h"
#include "app/chrome/palette.h"
#include "app/command_list.h"
#include "app/interchange_jobs/file_requests.h"
#include "app/interchange_jobs/interchange_jobs.h"
#include "app/keys.h"
#include "app/sheets_app.h"
#include "app/status_texts.h"
#include "app/workbook/derived_sheets.h"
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
  const std::optional<std::string>* path = nullptr;
};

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

CommandOutcome go_to_cell(SheetsApp& app, std::string_view reference) {
  const std::string_view trimmed = model::trim_white_space(reference);
  const std::string_view piece = model::trim_white_space(trimmed.substr(0, trimmed.find_first_of(": ")));
  const std::optional<model::CellRef> cell = model::parse_a1_name(piece);
  if (!cell || !model::within_grid(*cell)) return shown(fmt::format(status_text::kNotAReference, trimmed));
  grid::set_grid_extent(app.view, cell->col, cell->row);
  return shown(fmt::format(status_text::kJumpedTo, model::ascii_upper(piece)));
}

const SheetSearchEntry* catalogued_sheet(const SheetsApp& app, std::string_view sheet_id) {
  for (const SheetSearchEntry& entry : app.workbook.derived.search_entries) {
    if (entry.sheet_id == sheet_id) return &entry;
  }
  return nullptr;
}

// A cell that search knows (it holds something), or the corner a chart or comment of the sheet opens
// at, which may well be empty.
bool revealable_cell(const SheetsApp& app, const crdt::Document& doc, const SheetsOperation::RevealCell& reveal) {
  if (catalogued_sheet(app, reveal.sheet_id) == nullptr) return false;
  const DerivedSheet* sheet =
      app.workbook.derived.sheets ? find_derived_sheet(*app.workbook.derived.sheets, reveal.sheet_id) : nullptr;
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

kesp_ui::DispatchResult run_operation(SheetsApp& app, crdt::Document& doc, const SheetsOperation& operation) {
  if (std::optional<FileRequest> file = file_request(operation)) {
    if (*file->path) return OperationError{"direct spreadsheet I/O requires lifecycle dispatch"};
    if (interchange_in_progress(app.jobs)) return OperationError{std::string(interchange::kInterchangeBusy)};
    if (file->export_flag) {
      app.show(request_export_path(app.jobs, export_sheet_name(app.workbook.derived.sheet_names, app.workbook.derived.active_sheet),
                                   file->format));
    } else {
      app.show(request_import_path(app.jobs, file->format));
    }
    return kesp_ui::DispatchHandled{};
  }
  return std::visit(
      [&](const auto& op) -> kesp_ui::DispatchResult {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, SheetsOperation::OpenCommandPalette>) {
          open_command_palette(app.chrome, app.view, command_list(app.workbook, app.view), doc);
        } else if constexpr (std::is_same_v<T, SheetsOperation::GoToCell>) {
          app.show(go_to_cell(app, op.reference));
        } else if constexpr (std::is_same_v<T, SheetsOperation::ToggleFormulaView>) {
          app.show(toggle_formula_view(app));
        } else if constexpr (std::is_same_v<T, SheetsOperation::RevealSheet>) {
          if (catalogued_sheet(app, op.sheet_id) == nullptr) return OperationError{"sheet no longer exists"};
          app.jobs.pending_reveal = PendingReveal{op.sheet_id, {0, 0}};
        } else if constexpr (std::is_same_v<T, SheetsOperation::RevealCell>) {
          if (!revealable_cell(app, doc, op)) return OperationError{"cell no longer exists"};
          app.jobs.pending_reveal = PendingReveal{op.sheet_id, {op.col, op.row}};
        }
        return kesp_ui::DispatchHandled{};
      },
      operation.value);
}

}  // namespace

bool interchange_in_progress(const InterchangeJobs& jobs) {
  return jobs.chooser || jobs.pending_request || jobs.worker.receiver || jobs.worker.busy || jobs.held ||
         jobs.lifecycle || jobs.outcome;
}

kesp_ui::DispatchResult dispatch_operation(SheetsApp& app, crdt::Document& doc, DispatchKind kind,
                                           const kesp_actions::EncodedAction& action) {
  if (kind == DispatchKind::Document) return kesp_ui::OperationNotHandled{};
  Parsed parsed = parse_operation(kind, action);
  if (auto* error = std::get_if<OperationError>(&parsed)) return std::move(*error);
  if (std::holds_alternative<kesp_ui::OperationNotHandled>(parsed)) return kesp_ui::OperationNotHandled{};
  return run_operation(app, doc, std::get<SheetsOperation>(parsed));
}

kesp_ui::BeginResult begin_operation(SheetsApp& app, crdt::Document& doc, const kesp_ui::OperationId& id,
                                     DispatchKind kind, const kesp_actions::EncodedAction& action) {
  Parsed parsed = parse_operation(kind, action);
  if (auto* error = std::get_if<OperationError>(&parsed)) return std::move(*error);
  if (std::holds_alternative<kesp_ui::OperationNotHandled>(parsed)) return kesp_ui::OperationNotHandled{};
  const SheetsOperation& operation = std::get<SheetsOperation>(parsed);
  InterchangeJobs& state = app.jobs;

  const std::optional<FileRequest> file = file_request(operation);
  if (file) {
    // The file system would read such a path up to its NUL byte: a different file from the one named.
    if (*file->path && (*file->path)->find('\0') != std::string::npos) return OperationError{std::string(kNulInPath)};
    if (interchange_in_progress(state)) return OperationError{std::string(interchange::kInterchangeBusy)};
    if (*file->path) {
      state.pending_request = PendingRequest{id, operation};
      return kesp_ui::BeginPending{};
    }
  }
  kesp_ui::DispatchResult dispatched = run_operation(app, doc, operation);
  if (auto* error = std::get_if<OperationError>(&dispatched)) return std::move(*error);
  if (std::holds_alternative<kesp_ui::OperationNotHandled>(dispatched)) return kesp_ui::OperationNotHandled{};
  if (!file) return kesp_ui::BeginCompleted{};
  state.lifecycle = true;
  state.lifecycle_id = id;
  if (state.chooser) {
    state.chooser->owner = id;
    return kesp_ui::BeginPending{};
  }
  // The dialog did not open: the operation ends here, as a failure the caller collects, never as done.
  state.lifecycle = false;
  state.outcome = kesp_ui::OperationFailed{id, "sheets.portal_failed", "File chooser unavailable: the dialog did not open",
                                           std::nullopt, false};
  return kesp_ui::BeginPending{};
}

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
    if (jobs.worker.busy && jobs.job_owner == id) jobs.worker.cancelled = true;
    jobs.lifecycle = false;
    answer.shown = shown(status_text::kOperationCancelled);
    jobs.outcome = kesp_ui::OperationCancelled{id, "spreadsheet operation cancelled before it changed data or files"};
  }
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

namespace sheets::app {

kesp_ui::DispatchResult SheetsApp::dispatch_operation(kesp_ui::State& state, DispatchKind kind,
                                                      const kesp_actions::EncodedAction& action) {
  kesp_ui::DispatchResult result = app::dispatch_operation(*this, state.document, kind, action);
  if (std::holds_alternative<kesp_ui::DispatchHandled>(result)) mark_frame_dirty();
  return result;
}

kesp_ui::BeginResult SheetsApp::begin_operation(kesp_ui::State& state, const kesp_ui::OperationId& id,
                                                DispatchKind kind, const kesp_actions::EncodedAction& action) {
  kesp_ui::BeginResult result = app::begin_operation(*this, state.document, id, kind, action);
  if (std::holds_alternative<kesp_ui::BeginPending>(result) || std::holds_alternative<kesp_ui::BeginCompleted>(result)) {
    mark_frame_dirty();
  }
  return result;
}

std::optional<kesp_ui::OperationOutcome> SheetsApp::cancel_operation(kesp_ui::State& state,
                                                                     const kesp_ui::OperationId& id, bool cancel) {
  (void)state;
  OperationAnswer answer = app::cancel_operation(jobs, id, cancel);
  show(std::move(answer.shown));
  if (answer.outcome) mark_frame_dirty();
  return std::move(answer.outcome);
}

}  // namespace sheets::app
