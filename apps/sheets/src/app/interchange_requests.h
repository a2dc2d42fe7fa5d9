// Starting imports and exports from the window: asking the file chooser for a path, starting the
// interchange worker on one, and ending an operation that the operation lifecycle began.
//
// A request without a path opens the system file dialog on a thread of its own ("sheets-portal-export",
// "sheets-portal-import") and keeps only the receiver of its answer, which the tick polls; a chosen path
// starts the worker there. At most one dialog is open: a second request while one waits does nothing,
// and a request while another import or export is in progress shows "a spreadsheet import or export is
// already in progress" instead of opening a dialog.
//
//   request_export_path(app, doc::InterchangeFormat::Csv);   // suggests "Budget.csv"; "Choose where to save…"
//   ...a later tick, with the path chosen:
//   auto started = start_interchange_worker(app, doc, true, doc::InterchangeFormat::Csv, "/tmp/Budget.csv");
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <crdt/document.h>
#include <kesp_ui/portal.h>
#include <tl/expected.hpp>

#include "doc/interchange_sheet.h"

namespace sheets::app {

class SheetsApp;

// ("CSV", "*.csv"), ("Excel workbook", "*.xlsx") or ("Calc spreadsheet", "*.ods").
kesp_ui::portal::FileFilter spreadsheet_file_filters(doc::InterchangeFormat format);

// Opens a save dialog suggesting "{active sheet}.{extension}" ("Sheet" without one).
void request_export_path(SheetsApp& app, doc::InterchangeFormat format);
// Opens an open dialog offering the format's files and all files.
void request_import_path(SheetsApp& app, doc::InterchangeFormat format);

// Starts one job on the interchange worker: an export of the active sheet (CSV) or of every sheet
// (XLSX, ODS) to `path`, or an import from it; the status text says what runs. Fails with the worker's
// refusal ("a spreadsheet import or export is already in progress", ...).
tl::expected<void, std::string> start_interchange_worker(SheetsApp& app, crdt::Document& doc, bool export_flag,
                                                         doc::InterchangeFormat format, const std::filesystem::path& path);

// Ends an import or export begun through the operation lifecycle, with success or with the failure
// "sheets.io_failed" and `error`; does nothing when none runs or when the worker's job is not its own.
void report_io_failure(SheetsApp& app, const std::optional<std::string>& error);

}  // namespace sheets::app
