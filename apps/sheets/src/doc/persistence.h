// Loading and saving the workbook from the frame tick: the start of the load, the save scheduler, the
// handling of each worker's one message, and the last save when the window closes. All of it runs on
// the UI thread, never blocks (except on close) and reports through the status text.
//
// A tick during the opening phase calls `start_workbook_load` once, then `handle_persistence_result`
// until a result opens the workbook; afterwards each tick calls `handle_persistence_result` and, last,
// `start_workbook_save`. Functions that can open the workbook return the sheet and cell to show.
//
//   std::string status = "Ready";
//   if (auto shown = start_workbook_load(state, doc, status)) show(*shown);
//   if (auto shown = handle_persistence_result(state, doc, status)) show(*shown);
//   start_workbook_save(state, doc, status);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <crdt/document.h>

#include "doc/persistence_state.h"
#include "doc/workbook_open.h"

namespace sheets::doc {

inline constexpr std::string_view kLoadingWorkbookText = "Loading workbook\u2026";

// Starts the load worker, or in screenshot mode opens the sample workbook at once. A load that cannot
// start shows "Could not start workbook load: {}" and opens a new workbook.
std::optional<OpenedWorkbook> start_workbook_load(PersistenceState& state, crdt::Document& doc,
                                                  std::string& status_text);

// Polls the running job's channel once, without waiting, and applies what it finds.
std::optional<OpenedWorkbook> handle_persistence_result(PersistenceState& state, crdt::Document& doc,
                                                        std::string& status_text);

// The save scheduler: starts a save when the workbook is ready, no job runs, the heads differ from the
// saved heads and at least a whole second has passed since the last failure.
void start_workbook_save(PersistenceState& state, crdt::Document& doc, std::string& status_text);

// For the window's close: waits for a running job; when the workbook is ready (and not a screenshot) and
// has changes that are not saved, saves them on the calling thread. A load still running is waited for
// and dropped, so a file that was never read is never overwritten.
void save_workbook_on_close(PersistenceState& state, crdt::Document& doc, std::string& status_text);

}  // namespace sheets::doc
