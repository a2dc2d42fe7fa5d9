#include "app/interchange_jobs/file_requests.h"

#include <fmt/format.h>

#include "app/interchange_jobs/lifecycle.h"
#include "app/sheets_app.h"
#include "app/status_texts.h"

namespace sheets::app {
namespace {

// A second request while a dialog waits is dropped silently; anything else in progress is refused aloud.
bool may_request_path(SheetsApp& app) {
  if (app.jobs.chooser) return false;
  if (!interchange_in_progress(app)) return true;
  app.status.text = status_text::kInterchangeBusy;
  return false;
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
      break;
  }
  return FileFilter("CSV").glob("*.csv");
}

void request_export_path(SheetsApp& app, doc::InterchangeFormat format) {
  InterchangeJobs& state = app.jobs;
  if (!may_request_path(app)) return;
  const std::uint64_t active = app.workbook.derived.active_sheet;
  const std::string sheet =
      active < app.workbook.derived.sheet_names.size() ? app.workbook.derived.sheet_names[active] : "Sheet";
  PickRequest request = PickRequest::save("Export spreadsheet", "Export",
                                          fmt::format("{}.{}", sheet, doc::interchange_extension(format)))
                            .thread_name("sheets-portal-export")
                            .filter(spreadsheet_file_filters(format));
  state.chooser.emplace(ChooserRequest{state.pick(std::move(request)), true, format, std::nullopt});
  app.status.text = status_text::kChooseExportPath;
}

void request_import_path(SheetsApp& app, doc::InterchangeFormat format) {
  InterchangeJobs& state = app.jobs;
  if (!may_request_path(app)) return;
  PickRequest request = PickRequest::open("Import spreadsheet", "Import")
                            .thread_name("sheets-portal-import")
                            .filter(spreadsheet_file_filters(format))
                            .all_files();
  state.chooser.emplace(ChooserRequest{state.pick(std::move(request)), false, format, std::nullopt});
  app.status.text = fmt::format(status_text::kChooseImportFile, doc::interchange_extension(format));
}

}  // namespace sheets::app
