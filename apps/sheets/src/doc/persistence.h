// Loading and saving the workbook from the frame tick: the start of the load, the save scheduler, the
// handling of each worker's one message, and the last save when the window closes. All of it runs on
// the UI thread and never blocks (except on close). Each step returns what the window shows of it: a new
// status text, the workbook opened, or a saved workbook that arrived after the document was edited, which
// the application adds to the document as an import before it ends the opening.
//
// A tick during the opening phase calls `start_workbook_load` once, then `handle_persistence_result`
// until a result opens the workbook; afterwards each tick calls `handle_persistence_result` and, last,
// `start_workbook_save`.
//
//   PersistenceStep step = handle_persistence_result(state, doc);
//   if (step.saved_after_edits) step = finish_saved_workbook_import(state, doc, import(*step.saved_after_edits));
//   status = status_after(step, status);   // "Ready" in place of the loading text once opened
//   if (step.opened) show(*step.opened);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <crdt/document.h>
#include <tl/expected.hpp>

#include "doc/persistence_state.h"
#include "doc/workbook_open.h"

namespace sheets::doc {

inline constexpr std::string_view kLoadingWorkbookText = "Loading workbook\u2026";

// The other texts a persistence step shows in the status line; `{}` is the error or the file name.
namespace persistence_text {
inline constexpr std::string_view kReady = "Ready";
inline constexpr std::string_view kSaved = "Workbook saved";
inline constexpr std::string_view kSavedKeepingPrevious = "Workbook saved; the previous file was kept as {}";
inline constexpr std::string_view kSaveFailed = "Could not save workbook: {}; changes will be retried";
inline constexpr std::string_view kLoadFailed = "Could not load saved workbook: {}";
inline constexpr std::string_view kLoadNotStarted = "Could not start workbook load: {}";
inline constexpr std::string_view kImportFailed = "Could not import saved workbook: {}";
inline constexpr std::string_view kWorkerDisconnected = "Workbook persistence worker disconnected";
inline constexpr std::string_view kLoadWorkerDisconnected = "Workbook load worker disconnected; opening a new workbook";
inline constexpr std::string_view kSaveWorkerDisconnected = "Workbook save worker disconnected; changes will be retried";
inline constexpr std::string_view kStaleResult = "Discarded a stale workbook persistence result";
inline constexpr std::string_view kStaleResultRetried =
    "Discarded a stale workbook persistence result; changes will be retried";
}  // namespace persistence_text

// A saved workbook that arrived after the document was already edited. Its sheets are added to the
// document as an import, which carries cells and formats but not charts, comments, colours, settings or
// identities, so the file is kept aside by the next save.
struct SavedWorkbookArrival {
  crdt::Document document;
};

// What one step asks the window to show.
struct PersistenceStep {
  // The status line's new text; nothing when it keeps its text.
  std::optional<std::string> status;
  // The sheet and cell to show first, when the step opened the workbook.
  std::optional<OpenedWorkbook> opened;
  // Only from the poll during the opening phase; the opening ends with `finish_saved_workbook_import`.
  std::optional<SavedWorkbookArrival> saved_after_edits;
};

// The status text after `step`, from the text `shown` before it: the step's own text when it has one;
// else an opening replaces the loading text with "Ready"; else `shown`.
std::string status_after(const PersistenceStep& step, std::string shown);

// Starts the load worker, which runs `prepare` on the loaded document, or in screenshot mode opens the
// sample workbook at once. A load that cannot start shows "Could not start workbook load: {}" and opens a
// new workbook.
PersistenceStep start_workbook_load(PersistenceState& state, crdt::Document& doc, PrepareWorkbook prepare = {});

// Polls the running job's channel once, without waiting, and applies what it finds.
PersistenceStep handle_persistence_result(PersistenceState& state, crdt::Document& doc);

// Ends the opening after a saved workbook that arrived after edits was imported: `imported` is the number
// of cells the import added, or why it failed ("Could not import saved workbook: {}").
PersistenceStep finish_saved_workbook_import(PersistenceState& state, crdt::Document& doc,
                                             const tl::expected<std::size_t, std::string>& imported);

// The save scheduler: starts a save when the workbook is ready, no job runs, the heads differ from the
// saved heads and at least a whole second has passed since the last failure.
PersistenceStep start_workbook_save(PersistenceState& state, crdt::Document& doc);

// For the window's close: waits for a running job; when the workbook is ready (and not a screenshot) and
// has changes that are not saved, saves them on the calling thread. A load still running is waited for
// and dropped, so a file that was never read is never overwritten.
PersistenceStep save_workbook_on_close(PersistenceState& state, crdt::Document& doc);

}  // namespace sheets::doc
