/*
 * Builds the file-dialog requests for imports and exports and records each one in the jobs' single
 * chooser slot. path_request_refusal gates both requests, so a dialog opens only when none is
 * waiting and nothing else is in progress. Dialogs are opened through jobs.pick, so the sender can
 * be replaced.
 */
#include "app/interchange_jobs/file_requests.h"

#include <fmt/core.h>

#include "app/interchange_jobs/interchange_jobs.h"
#include "app/interchange_jobs/lifecycle.h"
#include "app/status_texts.h"

namespace sheets::app {
namespace {

// Why a path may not be requested now: a second request while a dialog waits is dropped silently (an
// empty outcome); anything else in progress is refused aloud. None when it may.
std::optional<CommandOutcome> path_request_refusal(const InterchangeJobs& jobs) {
  // The chooser is checked first, so a waiting dialog yields an empty outcome rather than the busy
  // text, even though interchange_in_progress would also report it.
  if (jobs.chooser) return CommandOutcome{};
  if (!interchange_in_progress(jobs)) return std::nullopt;
  return shown(interchange::kInterchangeBusy);
}

}  // namespace

using kesp_ui::portal::FileFilter;
using kesp_ui::portal::PickRequest;

FileFilter spreadsheet_file_filters(doc::InterchangeFormat format) {
  switch (format) {
    case doc::InterchangeFormat::Xlsx:
      return FileFilter("Excel workbook").glob("*.xlsx");
    case doc::InterchangeFormat::Ods:
      return FileFilter("Calc spreadsheet").glob("*.ods");
    case doc::InterchangeFormat::Csv:
      // Csv breaks out to the return below, so the CSV filter also serves any format value outside
      // the listed cases.
      break;
  }
  return FileFilter("CSV").glob("*.csv");
}

std::string_view export_sheet_name(const std::vector<std::string>& sheet_names, std::uint64_t active) {
  // An index past the end, which includes any index into an empty list, falls back to "Sheet".
  return active < sheet_names.size() ? std::string_view(sheet_names[active]) : std::string_view("Sheet");
}

CommandOutcome request_export_path(InterchangeJobs& jobs, std::string_view sheet_name, doc::InterchangeFormat format) {
  if (std::optional<CommandOutcome> refusal = path_request_refusal(jobs)) return std::move(*refusal);
  PickRequest request = PickRequest::save("Export spreadsheet", "Export",
                                          fmt::format("{}.{}", sheet_name, doc::interchange_extension(format)))
                            .thread_name("sheets-portal-export")
                            .filter(spreadsheet_file_filters(format));
  // `true` marks an export. The owner starts as none; begin_operation sets it afterwards when a
  // lifecycle operation asked.
  jobs.chooser.emplace(ChooserRequest{jobs.pick(std::move(request)), true, format, std::nullopt});
  return shown(status_text::kChooseExportPath);
}

CommandOutcome request_import_path(InterchangeJobs& jobs, doc::InterchangeFormat format) {
  if (std::optional<CommandOutcome> refusal = path_request_refusal(jobs)) return std::move(*refusal);
  PickRequest request = PickRequest::open("Import spreadsheet", "Import")
                            .thread_name("sheets-portal-import")
                            .filter(spreadsheet_file_filters(format))
                            .all_files();
  // `false` marks an import. The dialog also offers all files, so a file with another extension
  // can still be picked.
  jobs.chooser.emplace(ChooserRequest{jobs.pick(std::move(request)), false, format, std::nullopt});
  return shown(fmt::format(status_text::kChooseImportFile, doc::interchange_extension(format)));
}

}  // namespace sheets::app
