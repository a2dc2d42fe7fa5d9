// Asking the file chooser where an import reads from or an export writes to.
//
// A request without a path opens the system file dialog on a thread of its own ("sheets-portal-export",
// "sheets-portal-import") and keeps only the receiver of its answer, which the tick polls; a chosen path
// starts the worker there. At most one dialog is open: a second request while one waits does nothing,
// and a request while another import or export is in progress says "a spreadsheet import or export is
// already in progress" instead of opening a dialog. Each returns the status text to show.
//
//   app.show(request_export_path(app.jobs, "Budget", doc::InterchangeFormat::Csv));   // "Choose where to save…"
//   ...a later tick polls the answer (app/interchange_jobs/tick_interchange.h)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <kesp_ui/portal.h>

#include "app/workbook/command_outcome.h"
#include "doc/interchange_sheet.h"

namespace sheets::app {

struct InterchangeJobs;

// ("CSV", "*.csv"), ("Excel workbook", "*.xlsx") or ("Calc spreadsheet", "*.ods").
kesp_ui::portal::FileFilter spreadsheet_file_filters(doc::InterchangeFormat format);

// The name an export suggests for the active sheet: its own, or "Sheet" without one.
std::string_view export_sheet_name(const std::vector<std::string>& sheet_names, std::uint64_t active);

// Opens a save dialog suggesting "{sheet_name}.{extension}".
CommandOutcome request_export_path(InterchangeJobs& jobs, std::string_view sheet_name, doc::InterchangeFormat format);
// Opens an open dialog offering the format's files and all files.
CommandOutcome request_import_path(InterchangeJobs& jobs, doc::InterchangeFormat format);

}  // namespace sheets::app
