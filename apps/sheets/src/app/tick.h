// The per-frame work of the window, run once per frame on the UI thread and never blocking: completing
// the start-up (suite locale, workbook load), serving requests and polling the workers, refreshing the
// derived state and the status line, and last starting a save when one is due.
//
// Until the workbook is ready a tick reads the suite's locale, starts the load once, polls the
// persistence worker and stops there. A ready tick runs, in this order: the pending import or export
// request, the pending reveal, the file chooser, the interchange worker, the commit request, the
// persistence worker, the refresh, the active cell's format, the status line and the save scheduler.
//
//   run_tick(app, state.document, support::now());
#pragma once

#include <functional>

#include <crdt/document.h>
#include <support/clock.h>

namespace sheets::app {

class SheetsApp;
struct JobWorkbook;

// `wake` is what the load worker calls once the workbook can be taken in (FrameCtx::wake).
void run_tick(SheetsApp& app, crdt::Document& doc, support::Instant now, const std::function<void()>& wake = {});

// What the workbook gives an import or export job.
JobWorkbook job_workbook(const SheetsApp& app);

// Serves a pending jump to a sheet and cell.
void serve_pending_reveal(SheetsApp& app, crdt::Document& doc);

}  // namespace sheets::app
