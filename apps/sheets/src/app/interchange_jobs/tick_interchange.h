// The tick's import and export steps: starting the interchange worker on a recorded request or on the
// file chooser's answer, polling the worker, and completing a held result whose commit the operation
// lifecycle asked for: an export is published here, an import is handed to the application, which adds
// it to the workbook. Each step returns its status text and does nothing while it has nothing to serve. A lifecycle
// operation that owns the job ends when its job does: failed with "sheets.io_failed" and the error, or
// succeeded.
//
//   ...the user chose "/tmp/Budget.csv" in the dialog:
//   auto started = start_interchange_worker(app.jobs, doc, {currency, 0}, true, doc::InterchangeFormat::Csv,
//                                           "/tmp/Budget.csv");          // "Exporting .csv…"
//   poll_interchange_worker(app.jobs);   // later ticks: "Exported .csv to Budget.csv"
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <crdt/document.h>
#include <tl/expected.hpp>

#include "app/workbook/command_outcome.h"
#include "doc/interchange_sheet.h"
#include "interchange/interchange_worker.h"
#include "model/number_format.h"

namespace sheets::app {

struct InterchangeJobs;

// What a job reads of the workbook besides its document: the currency its cells are shown with and the
// active sheet, which a CSV export writes alone.
struct JobWorkbook {
  model::Currency currency = model::Currency::USD;
  std::uint64_t active_sheet = 0;
};

// An import the worker converted, for the application to add to the workbook; `finish_import` then says
// how it went.
struct ImportToApply {
  doc::InterchangeFormat format = doc::InterchangeFormat::Csv;
  std::filesystem::path path;
  interchange::ImportRead read;
};

// What a step of the tick did: the status text to show, and an import to apply.
struct JobStep {
  CommandOutcome shown;
  std::optional<ImportToApply> import;
};

// Starts one job on the interchange worker: an export of the active sheet (CSV) or of every sheet
// (XLSX, ODS) to `path`, or an import from it; returns the text saying what runs. Fails with the
// worker's refusal (`interchange::kInterchangeBusy`, ...).
tl::expected<CommandOutcome, std::string> start_interchange_worker(InterchangeJobs& jobs, crdt::Document& doc,
                                                                   const JobWorkbook& workbook, bool export_flag,
                                                                   doc::InterchangeFormat format,
                                                                   const std::filesystem::path& path);

// Starts an import or export that the operation lifecycle recorded with a path.
CommandOutcome start_pending_request(InterchangeJobs& jobs, crdt::Document& doc, const JobWorkbook& workbook);
// Polls the file chooser's answer while a request waits.
CommandOutcome poll_file_chooser(InterchangeJobs& jobs, crdt::Document& doc, const JobWorkbook& workbook);
// Polls the interchange worker while one runs.
JobStep poll_interchange_worker(InterchangeJobs& jobs);
// Completes a held import or export whose commit the lifecycle requested.
JobStep complete_commit_request(InterchangeJobs& jobs);
// Says how applying `import` went (the number of cells written, or why none were) and ends the lifecycle
// operation that owns the job.
CommandOutcome finish_import(InterchangeJobs& jobs, const ImportToApply& import,
                             const tl::expected<std::size_t, std::string>& applied);

}  // namespace sheets::app
