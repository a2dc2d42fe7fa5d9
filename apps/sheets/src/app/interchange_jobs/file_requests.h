// Asking the file chooser where an import reads from or an export writes to.
//
// A request without a path opens the system file dialog on a thread of its own ("sheets-portal-export",
// "sheets-portal-import") and keeps only the receiver of its answer, which the tick polls; a chosen path
// starts the worker there. At most one dialog is open: a second request while one waits does nothing,
// and a request while another import or export is in progress shows "a spreadsheet import or export is
// already in progress" instead of opening a dialog.
//
//   request_export_path(app, doc::InterchangeFormat::Csv);   // suggests "Budget.csv"; "Choose where to save…"
//   ...a later tick polls the answer (app/interchange_jobs/tick_interchange.h)
#pragma once

#include <kesp_ui/portal.h>

#include "doc/interchange_sheet.h"

namespace sheets::app {

class SheetsApp;

// ("CSV", "*.csv"), ("Excel workbook", "*.xlsx") or ("Calc spreadsheet", "*.ods").
kesp_ui::portal::FileFilter spreadsheet_file_filters(doc::InterchangeFormat format);

// Opens a save dialog suggesting "{active sheet}.{extension}" ("Sheet" without one).
void request_export_path(SheetsApp& app, doc::InterchangeFormat format);
// Opens an open dialog offering the format's files and all files.
void request_import_path(SheetsApp& app, doc::InterchangeFormat format);

}  // namespace sheets::app
