// The tick's import and export steps: starting the interchange worker on a recorded request or on the
// file chooser's answer, polling the worker, and publishing or applying a held result whose commit the
// operation lifecycle asked for. Each step does nothing while it has nothing to serve. A lifecycle
// operation that owns the job ends when its job does: failed with "sheets.io_failed" and the error, or
// succeeded.
//
//   ...the user chose "/tmp/Budget.csv" in the dialog:
//   auto started = start_interchange_worker(app, doc, true, doc::InterchangeFormat::Csv, "/tmp/Budget.csv");
//   poll_interchange_worker(app, doc);   // later ticks: "Exported .csv to Budget.csv"
#pragma once

#include <filesystem>
#include <string>

#include <crdt/document.h>
#include <tl/expected.hpp>

#include "doc/interchange_sheet.h"

namespace sheets::app {

class SheetsApp;

// Starts one job on the interchange worker: an export of the active sheet (CSV) or of every sheet
// (XLSX, ODS) to `path`, or an import from it; the status text says what runs. Fails with the worker's
// refusal ("a spreadsheet import or export is already in progress", ...).
tl::expected<void, std::string> start_interchange_worker(SheetsApp& app, crdt::Document& doc, bool export_flag,
                                                         doc::InterchangeFormat format, const std::filesystem::path& path);

// Starts an import or export that the operation lifecycle recorded with a path.
void start_pending_request(SheetsApp& app, crdt::Document& doc);
// Polls the file chooser's answer while a request waits.
void poll_file_chooser(SheetsApp& app, crdt::Document& doc);
// Polls the interchange worker while one runs.
void poll_interchange_worker(SheetsApp& app, crdt::Document& doc);
// Completes a held import or export whose commit the lifecycle requested.
void complete_commit_request(SheetsApp& app, crdt::Document& doc);

}  // namespace sheets::app
