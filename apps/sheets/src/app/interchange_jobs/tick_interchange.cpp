// The tick's import and export steps: starting a recorded request, the file chooser's answer, the
// worker's outcome and a held result whose commit the lifecycle asked for.
#include "app/interchange_jobs/tick_interchange.h"

#include <fmt/format.h>

#include <utility>

#include "app/interchange_jobs/import_apply.h"
#include "app/locale.h"
#include "app/sheet_cache.h"
#include "app/sheets_app.h"
#include "app/status_texts.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"

namespace sheets::app {
namespace {

using doc::InterchangeFormat;
using doc::interchange_extension;

// The direction, format and path of an import or export operation; none for any other operation.
struct FileOperation {
  bool export_flag = false;
  InterchangeFormat format = InterchangeFormat::Csv;
  std::optional<std::string> path;
};

std::optional<FileOperation> file_operation(const actions::SheetsOperation& operation) {
  using Op = actions::SheetsOperation;
  return std::visit(
      [](const auto& op) -> std::optional<FileOperation> {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, Op::ImportCsv>) return FileOperation{false, InterchangeFormat::Csv, op.path};
        if constexpr (std::is_same_v<T, Op::ImportXlsx>) return FileOperation{false, InterchangeFormat::Xlsx, op.path};
        if constexpr (std::is_same_v<T, Op::ImportOds>) return FileOperation{false, InterchangeFormat::Ods, op.path};
        if constexpr (std::is_same_v<T, Op::ExportCsv>) return FileOperation{true, InterchangeFormat::Csv, op.path};
        if constexpr (std::is_same_v<T, Op::ExportXlsx>) return FileOperation{true, InterchangeFormat::Xlsx, op.path};
        if constexpr (std::is_same_v<T, Op::ExportOds>) return FileOperation{true, InterchangeFormat::Ods, op.path};
        return std::nullopt;
      },
      operation.value);
}

// Whether `owner` is the lifecycle operation that runs now.
bool owns_lifecycle(const InterchangeJobs& state, const std::optional<kesp_ui::OperationId>& owner) {
  return state.lifecycle && owner && *owner == state.lifecycle_id;
}

// Ends the lifecycle operation with `outcome`, when one runs and `owner` is it.
void end_lifecycle(SheetsApp& app, const std::optional<kesp_ui::OperationId>& owner, kesp_ui::OperationOutcome outcome) {
  InterchangeJobs& state = app.jobs;
  if (!owns_lifecycle(state, owner)) return;
  state.lifecycle = false;
  state.commit_requested = false;
  state.outcome = std::move(outcome);
}

// Ends the lifecycle operation that owns the worker's job, if one does: failed with "sheets.io_failed" and
// `error`, or succeeded without one.
void end_job_lifecycle(SheetsApp& app, const std::optional<std::string>& error) {
  const kesp_ui::OperationId id = app.jobs.lifecycle_id;
  const std::optional<kesp_ui::OperationId> owner = app.jobs.job_owner;
  if (error) {
    end_lifecycle(app, owner, kesp_ui::OperationFailed{id, "sheets.io_failed", *error, std::nullopt, false});
  } else {
    end_lifecycle(app, owner, kesp_ui::OperationSucceeded{id});
  }
}

void start_or_report(SheetsApp& app, crdt::Document& doc, bool export_flag, InterchangeFormat format,
                     const std::filesystem::path& path) {
  auto started = start_interchange_worker(app, doc, export_flag, format, path);
  if (started) return;
  app.status.text = fmt::format(status_text::kOperationFailed, started.error());
  end_job_lifecycle(app, started.error());
}

// Publishes an export or applies an import; the status text says how it went. The error, if any.
std::optional<std::string> complete_result(SheetsApp& app, crdt::Document& doc, InterchangeFormat format,
                                           const std::filesystem::path& path,
                                           std::variant<interchange::TempFile, interchange::ImportRead> payload) {
  if (auto* file = std::get_if<interchange::TempFile>(&payload)) {
    auto published = interchange::finish_export(std::move(*file), path);
    if (published) {
      app.status.text =
          fmt::format(status_text::kExported, interchange_extension(format), interchange::path_display_name(path));
      return std::nullopt;
    }
    app.status.text = fmt::format(status_text::kOperationFailed, published.error());
    return published.error();
  }
  auto applied =
      apply_imported_workbook(app.workbook_scope(), doc, std::move(std::get<interchange::ImportRead>(payload)));
  if (applied) {
    app.status.text = fmt::format(status_text::kImported, *applied, interchange_extension(format),
                                  interchange::path_display_name(path));
    return std::nullopt;
  }
  app.status.text = fmt::format(status_text::kOperationFailed, applied.error());
  return applied.error();
}

}  // namespace

tl::expected<void, std::string> start_interchange_worker(SheetsApp& app, crdt::Document& doc, bool export_flag,
                                                         InterchangeFormat format, const std::filesystem::path& path) {
  // The caller has taken its own dialog answer or recorded request; whatever else is left belongs to
  // another import or export.
  const InterchangeJobs& state = app.jobs;
  if (state.chooser || state.pending_request || state.held || state.outcome ||
      (state.lifecycle && !owns_lifecycle(state, state.job_owner))) {
    return tl::unexpected(std::string(status_text::kInterchangeBusy));
  }
  const model::Currency currency = workbook_currency(app.workbook);
  const std::uint64_t active = app.workbook.derived.active_sheet;
  // Owned copies, taken only once the job may start; the document may change while it runs.
  auto snapshots = [&doc, format, currency, active] {
    std::vector<doc::SheetSnapshot> out;
    const std::uint64_t count = doc::sheet_count(doc);
    if (format == InterchangeFormat::Csv) {
      if (active < count) out.push_back(doc::read_sheet_snapshot(doc, active, currency));
      return out;
    }
    out.reserve(count);
    for (std::uint64_t index = 0; index < count; ++index) out.push_back(doc::read_sheet_snapshot(doc, index, currency));
    return out;
  };
  auto started = interchange::start_interchange_job(
      app.jobs.worker,
      interchange::InterchangeRequest{export_flag, format, path, snapshots, derive_sheet_cache, currency},
      app.jobs.spawn);
  if (!started) return started;
  app.status.text = export_flag ? fmt::format(status_text::kExporting, interchange_extension(format))
                                : fmt::format(status_text::kImporting, interchange_extension(format));
  return {};
}

void start_pending_request(SheetsApp& app, crdt::Document& doc) {
  InterchangeJobs& state = app.jobs;
  std::optional<PendingRequest> pending = std::exchange(state.pending_request, std::nullopt);
  if (!pending) return;
  const std::optional<FileOperation> file = file_operation(pending->operation);
  // The lifecycle records only imports and exports with a path.
  if (!file || !file->path) return;
  state.lifecycle = true;
  state.lifecycle_id = pending->id;
  state.job_owner = pending->id;
  start_or_report(app, doc, file->export_flag, file->format, *file->path);
}

void poll_file_chooser(SheetsApp& app, crdt::Document& doc) {
  InterchangeJobs& state = app.jobs;
  if (!state.chooser) return;
  auto answer = state.chooser->receiver.try_receive();
  if (std::holds_alternative<support::Empty>(answer)) return;
  const ChooserRequest request = std::move(*std::exchange(state.chooser, std::nullopt));
  const kesp_ui::OperationId id = state.lifecycle_id;
  const std::optional<kesp_ui::OperationId>& owner = request.owner;

  if (std::holds_alternative<support::Closed>(answer)) {
    app.status.text = status_text::kChooserDisconnected;
    end_lifecycle(app, owner, kesp_ui::OperationFailed{id, "sheets.portal_disconnected", std::string(status_text::kChooserDisconnected),
                                                std::nullopt, true});
    return;
  }
  auto& picked = std::get<kesp_ui::portal::PickAnswer>(answer);
  if (auto* chosen = std::get_if<kesp_ui::portal::Picked>(&picked)) {
    state.job_owner = owner;
    start_or_report(app, doc, request.export_flag, request.format, chosen->path);
  } else if (std::holds_alternative<kesp_ui::portal::PickCancelled>(picked)) {
    end_lifecycle(app, owner, kesp_ui::OperationCancelled{id, "spreadsheet file selection was cancelled"});
  } else {
    app.status.text = fmt::format(status_text::kChooserUnavailable, std::get<kesp_ui::portal::PickFailed>(picked).message);
    end_lifecycle(app, owner, kesp_ui::OperationFailed{id, "sheets.portal_failed", app.status.text, std::nullopt, false});
  }
}

void poll_interchange_worker(SheetsApp& app, crdt::Document& doc) {
  InterchangeJobs& state = app.jobs;
  if (!state.worker.receiver) return;
  interchange::InterchangePoll polled = interchange::poll_interchange_job(state.worker);
  if (std::holds_alternative<interchange::JobDisconnected>(polled)) {
    app.status.text = status_text::kWorkerDisconnected;
    end_job_lifecycle(app, app.status.text);
    return;
  }
  auto* outcome = std::get_if<interchange::InterchangeOutcome>(&polled);
  // Still running, or a stale or cancelled result already dropped with its temporary file.
  if (outcome == nullptr) return;

  std::variant<interchange::TempFile, interchange::ImportRead> payload;
  if (auto* failure = std::get_if<interchange::InterchangeFailure>(&outcome->result)) {
    app.status.text =
        fmt::format(status_text::kFormatOperationFailed, interchange_extension(outcome->format), failure->message);
    end_job_lifecycle(app, failure->message);
    return;
  }
  if (auto* written = std::get_if<interchange::ExportWritten>(&outcome->result)) {
    payload = std::move(written->file);
  } else {
    payload = std::move(std::get<interchange::ImportRead>(outcome->result));
  }
  if (owns_lifecycle(state, state.job_owner)) {
    const bool export_result = std::holds_alternative<interchange::TempFile>(payload);
    state.held = HeldResult{export_result, outcome->format, outcome->generation, outcome->path, std::move(payload)};
    app.status.text = export_result ? status_text::kExportReady : status_text::kImportReady;
    return;
  }
  if (auto error = complete_result(app, doc, outcome->format, outcome->path, std::move(payload))) {
    end_job_lifecycle(app, *error);
  }
}

void complete_commit_request(SheetsApp& app, crdt::Document& doc) {
  InterchangeJobs& state = app.jobs;
  const bool requested = std::exchange(state.commit_requested, false);
  if (!requested || !state.lifecycle || state.commit_id != state.lifecycle_id || !state.held) return;
  HeldResult held = std::move(*std::exchange(state.held, std::nullopt));
  // A cancel in the meantime has already ended the operation; the held export's file goes with `held`.
  if (std::exchange(state.worker.cancelled, false)) return;
  end_job_lifecycle(app, complete_result(app, doc, held.format, held.path, std::move(held.payload)));
}

}  // namespace sheets::app
