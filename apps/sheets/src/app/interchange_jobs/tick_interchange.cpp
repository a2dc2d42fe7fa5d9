// The tick's import and export steps: starting a recorded request, the file chooser's answer, the
// worker's outcome and a held result whose commit the lifecycle asked for.
#include "app/interchange_jobs/tick_interchange.h"

#include <fmt/core.h>

#include <utility>

#include "app/interchange_jobs/interchange_jobs.h"
#include "app/status_texts.h"
#include "app/workbook/sheet_cache.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"

namespace sheets::app {
namespace {

using doc::InterchangeFormat;
using doc::interchange_extension;

// The direction, format and path of an import or export operation; none for any other operation.
struct FileOperation {
  // True for an export and false for an import.
  bool export_flag = false;
  InterchangeFormat format = InterchangeFormat::Csv;
  // Empty when the operation was recorded without a path; start_pending_request then drops it.
  std::optional<std::string> path;
};

// Maps the six import and export alternatives of the operation's variant to direction and format,
// for example ExportXlsx{path} gives {true, Xlsx, path}; every other alternative gives nullopt.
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
bool owns_lifecycle(const InterchangeJobs& jobs, const std::optional<kesp_ui::OperationId>& owner) {
  // A menu request carries no owner and so never owns the lifecycle, even while one runs.
  return jobs.lifecycle && owner && *owner == jobs.lifecycle_id;
}

// Ends the lifecycle operation with `outcome`, when one runs and `owner` is it.
void end_lifecycle(InterchangeJobs& jobs, const std::optional<kesp_ui::OperationId>& owner,
                   kesp_ui::OperationOutcome outcome) {
  if (!owns_lifecycle(jobs, owner)) return;
  jobs.lifecycle = false;
  // Cleared so that a later tick's complete_commit_request cannot complete a held result for an
  // operation that has already ended.
  jobs.commit_requested = false;
  // The stored outcome stays set until it is collected, and while it is set
  // start_interchange_worker refuses new jobs.
  jobs.outcome = std::move(outcome);
}

// Ends the lifecycle operation that owns the worker's job, if one does: failed with "sheets.io_failed" and
// `error`, or succeeded without one.
void end_job_lifecycle(InterchangeJobs& jobs, const std::optional<std::string>& error) {
  const kesp_ui::OperationId id = jobs.lifecycle_id;
  const std::optional<kesp_ui::OperationId> owner = jobs.job_owner;
  if (error) {
    // The worker's message becomes the failure's text, while the code stays fixed at
    // "sheets.io_failed".
    end_lifecycle(jobs, owner, kesp_ui::OperationFailed{id, "sheets.io_failed", *error, std::nullopt, false});
  } else {
    end_lifecycle(jobs, owner, kesp_ui::OperationSucceeded{id});
  }
}

// On a refusal, such as the busy text, the owning lifecycle ends as failed and the refusal is
// shown inside the operation-failed text.
CommandOutcome start_or_report(InterchangeJobs& jobs, crdt::Document& doc, const JobWorkbook& workbook,
                               bool export_flag, InterchangeFormat format, const std::filesystem::path& path) {
  auto started = start_interchange_worker(jobs, doc, workbook, export_flag, format, path);
  if (started) return std::move(*started);
  end_job_lifecycle(jobs, started.error());
  return shown(fmt::format(status_text::kOperationFailed, started.error()));
}

CommandOutcome failed(InterchangeJobs& jobs, const std::string& error) {
  end_job_lifecycle(jobs, error);
  return shown(fmt::format(status_text::kOperationFailed, error));
}

// Publishes an export, or hands an import to the application; the status text says how an export went.
JobStep complete_result(InterchangeJobs& jobs, InterchangeFormat format, const std::filesystem::path& path,
                        std::variant<interchange::TempFile, interchange::ImportRead> payload) {
  // An export's temporary file is published to `path` here. An import is only handed back, and its
  // lifecycle stays running until finish_import ends it after the application has applied it.
  if (auto* file = std::get_if<interchange::TempFile>(&payload)) {
    auto published = interchange::finish_export(std::move(*file), path);
    // A failed publish ends the owning lifecycle with the publish error.
    if (!published) return {failed(jobs, published.error()), std::nullopt};
    end_job_lifecycle(jobs, std::nullopt);
    return {shown(fmt::format(status_text::kExported, interchange_extension(format),
                              interchange::path_display_name(path))),
            std::nullopt};
  }
  return {CommandOutcome{}, ImportToApply{format, path, std::move(std::get<interchange::ImportRead>(payload))}};
}

}  // namespace

tl::expected<CommandOutcome, std::string> start_interchange_worker(InterchangeJobs& jobs, crdt::Document& doc,
                                                                   const JobWorkbook& workbook, bool export_flag,
                                                                   InterchangeFormat format,
                                                                   const std::filesystem::path& path) {
  // The caller has taken its own dialog answer or recorded request; whatever else is left belongs to
  // another import or export.
  if (jobs.chooser || jobs.pending_request || jobs.held || jobs.outcome ||
      (jobs.lifecycle && !owns_lifecycle(jobs, jobs.job_owner))) {
    return tl::unexpected(std::string(interchange::kInterchangeBusy));
  }
  const model::Currency currency = workbook.currency;
  const std::uint64_t active = workbook.active_sheet;
  // Owned copies, taken only once the job may start; the document may change while it runs.
  auto snapshots = [&doc, format, currency, active] {
    std::vector<doc::SheetSnapshot> out;
    const std::uint64_t count = doc::sheet_count(doc);
    if (format == InterchangeFormat::Csv) {
      // If the active index is past the end, for example active 5 with 3 sheets, a CSV job gets no
      // snapshot at all.
      if (active < count) out.push_back(doc::read_sheet_snapshot(doc, active, currency));
      return out;
    }
    out.reserve(count);
    for (std::uint64_t index = 0; index < count; ++index) out.push_back(doc::read_sheet_snapshot(doc, index, currency));
    return out;
  };
  auto started = interchange::start_interchange_job(
      jobs.worker, interchange::InterchangeRequest{export_flag, format, path, snapshots, derive_sheet_cache, currency},
      jobs.spawn);
  if (!started) return tl::unexpected(std::move(started.error()));
  return shown(export_flag ? fmt::format(status_text::kExporting, interchange_extension(format))
                           : fmt::format(status_text::kImporting, interchange_extension(format)));
}

CommandOutcome start_pending_request(InterchangeJobs& jobs, crdt::Document& doc, const JobWorkbook& workbook) {
  // The request is taken out even when it is then ignored, so it is never retried on a later tick.
  std::optional<PendingRequest> pending = std::exchange(jobs.pending_request, std::nullopt);
  if (!pending) return {};
  const std::optional<FileOperation> file = file_operation(pending->operation);
  // The lifecycle records only imports and exports with a path.
  if (!file || !file->path) return {};
  // The lifecycle and job owner are set before starting, so the busy check passes and a refusal
  // ends this lifecycle as failed.
  jobs.lifecycle = true;
  jobs.lifecycle_id = pending->id;
  jobs.job_owner = pending->id;
  return start_or_report(jobs, doc, workbook, file->export_flag, file->format, *file->path);
}

CommandOutcome poll_file_chooser(InterchangeJobs& jobs, crdt::Document& doc, const JobWorkbook& workbook) {
  if (!jobs.chooser) return {};
  auto answer = jobs.chooser->receiver.try_receive();
  if (std::holds_alternative<support::Empty>(answer)) return {};
  // The dialog is cleared before the worker starts; otherwise start_interchange_worker would see
  // it and refuse as busy.
  const ChooserRequest request = std::move(*std::exchange(jobs.chooser, std::nullopt));
  const kesp_ui::OperationId id = jobs.lifecycle_id;
  const std::optional<kesp_ui::OperationId>& owner = request.owner;

  // The dialog's thread went away without answering, and unlike the other failures this one is
  // flagged true.
  if (std::holds_alternative<support::Closed>(answer)) {
    end_lifecycle(jobs, owner,
                  kesp_ui::OperationFailed{id, "sheets.portal_disconnected",
                                           std::string(status_text::kChooserDisconnected), std::nullopt, true});
    return shown(status_text::kChooserDisconnected);
  }
  auto& picked = std::get<kesp_ui::portal::PickAnswer>(answer);
  if (auto* chosen = std::get_if<kesp_ui::portal::Picked>(&picked)) {
    // The job takes the dialog's owner, so a dialog opened from a menu leaves the job without an
    // owner.
    jobs.job_owner = owner;
    return start_or_report(jobs, doc, workbook, request.export_flag, request.format, chosen->path);
  }
  // A cancelled dialog ends the owning lifecycle as cancelled and shows no text.
  if (std::holds_alternative<kesp_ui::portal::PickCancelled>(picked)) {
    end_lifecycle(jobs, owner, kesp_ui::OperationCancelled{id, "spreadsheet file selection was cancelled"});
    return {};
  }
  // Only PickFailed is left at this point, and its message is put inside the chooser-unavailable
  // text.
  std::string text =
      fmt::format(status_text::kChooserUnavailable, std::get<kesp_ui::portal::PickFailed>(picked).message);
  end_lifecycle(jobs, owner, kesp_ui::OperationFailed{id, "sheets.portal_failed", text, std::nullopt, false});
  return shown(text);
}

JobStep poll_interchange_worker(InterchangeJobs& jobs) {
  // There is no receiver when no job has been started.
  if (!jobs.worker.receiver) return {};
  interchange::InterchangePoll polled = interchange::poll_interchange_job(jobs.worker);
  if (std::holds_alternative<interchange::JobDisconnected>(polled)) {
    end_job_lifecycle(jobs, std::string(status_text::kWorkerDisconnected));
    return {shown(status_text::kWorkerDisconnected), std::nullopt};
  }
  auto* outcome = std::get_if<interchange::InterchangeOutcome>(&polled);
  // Still running, or a stale or cancelled result already dropped with its temporary file.
  if (outcome == nullptr) return {};

  std::variant<interchange::TempFile, interchange::ImportRead> payload;
  // A worker failure ends the owning lifecycle, and the shown text names the format's extension.
  if (auto* failure = std::get_if<interchange::InterchangeFailure>(&outcome->result)) {
    end_job_lifecycle(jobs, failure->message);
    return {shown(fmt::format(status_text::kFormatOperationFailed, interchange_extension(outcome->format),
                              failure->message)),
            std::nullopt};
  }
  if (auto* written = std::get_if<interchange::ExportWritten>(&outcome->result)) {
    payload = std::move(written->file);
  } else {
    payload = std::move(std::get<interchange::ImportRead>(outcome->result));
  }
  // Results of a lifecycle-owned job wait here for the lifecycle to request a commit, while jobs
  // without an owner complete at once.
  if (owns_lifecycle(jobs, jobs.job_owner)) {
    const bool export_result = std::holds_alternative<interchange::TempFile>(payload);
    jobs.held = HeldResult{export_result, outcome->format, outcome->generation, outcome->path, std::move(payload)};
    return {shown(export_result ? status_text::kExportReady : status_text::kImportReady), std::nullopt};
  }
  return complete_result(jobs, outcome->format, outcome->path, std::move(payload));
}

JobStep complete_commit_request(InterchangeJobs& jobs) {
  // The request is cleared on every tick even when it cannot be served, so a request that has gone
  // stale does not fire later.
  const bool requested = std::exchange(jobs.commit_requested, false);
  // The request must match the lifecycle that runs now and there must be a held result, or it is
  // dropped.
  if (!requested || !jobs.lifecycle || jobs.commit_id != jobs.lifecycle_id || !jobs.held) return {};
  HeldResult held = std::move(*std::exchange(jobs.held, std::nullopt));
  // A cancel in the meantime has already ended the operation; the held export's file goes with `held`.
  if (std::exchange(jobs.worker.cancelled, false)) return {};
  return complete_result(jobs, held.format, held.path, std::move(held.payload));
}

CommandOutcome finish_import(InterchangeJobs& jobs, const ImportToApply& import,
                             const tl::expected<std::size_t, std::string>& applied) {
  // A failed apply ends the owning lifecycle with the apply error; on success the shown text
  // carries the number of cells written.
  if (!applied) return failed(jobs, applied.error());
  end_job_lifecycle(jobs, std::nullopt);
  return shown(fmt::format(status_text::kImported, *applied, interchange_extension(import.format),
                           interchange::path_display_name(import.path)));
}

}  // namespace sheets::app
