// Loading and saving the workbook from the frame tick: the start of the load, the save scheduler, the
// handling of each worker's one message, and the last save when the window closes. All of it runs on
// the UI thread and never blocks (except on close). Each step returns what the window shows of it: a new
// status text, the workbook opened, or a saved workbook that arrived after the document was edited, which
// the application opens with `open_saved_after_edits` once it has closed what belongs to the early
// document (an open cell editor).
//
// A tick during the opening phase calls `start_workbook_load` once, then `handle_persistence_result`
// until a result opens the workbook; afterwards each tick calls `handle_persistence_result` and, last,
// `start_workbook_save`.
//
//   PersistenceStep step = handle_persistence_result(state, doc);
//   if (step.saved_after_edits) step = open_saved_after_edits(state, doc, std::move(*step.saved_after_edits), id);
//   status = status_after(step, status);   // "Ready" in place of the loading text once opened
//   if (step.opened) show(*step.opened);
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <crdt/document.h>
#include <tl/expected.hpp>

#include "doc/early_edits.h"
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
inline constexpr std::string_view kKeptEarlyEdits = "Opened the saved workbook with the changes made while it loaded";
inline constexpr std::string_view kEarlyEditsLost = "Opened the saved workbook; the changes made while it loaded could not be kept: {}";
inline constexpr std::string_view kWorkerDisconnected = "Workbook persistence worker disconnected";
inline constexpr std::string_view kLoadWorkerDisconnected = "Workbook load worker disconnected; opening a new workbook";
inline constexpr std::string_view kSaveWorkerDisconnected = "Workbook save worker disconnected; changes will be retried";
inline constexpr std::string_view kStaleResult = "Discarded a stale workbook persistence result";
inline constexpr std::string_view kStaleResultRetried =
    "Discarded a stale workbook persistence result; changes will be retried";
}  // namespace persistence_text

// A saved workbook that arrived after the document was already edited, as the load worker read it.
struct SavedWorkbookArrival {
  crdt::Document document;
  crdt::Heads heads;
  std::shared_ptr<PreparedWorkbook> prepared;
};

// What one step asks the window to show.
struct PersistenceStep {
  // The status line's new text; nothing when it keeps its text.
  std::optional<std::string> status;
  // The sheet and cell to show first, when the step opened the workbook.
  std::optional<OpenedWorkbook> opened;
  // Only from the poll during the opening phase; the opening ends with `open_saved_after_edits`.
  std::optional<SavedWorkbookArrival> saved_after_edits;
  // From `open_saved_after_edits`: where the early document's sheets now stand.
  std::optional<CarriedEdits> carried;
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

// Ends the opening with a saved workbook that arrived after the document was edited: the saved document
// becomes the workbook, whole, with what the load worker derived from it, and the early document's sheets
// and settings are carried into it (doc/early_edits.h; `fresh_identity` names a carried sheet whose
// identity a saved sheet has). The file was read whole, so nothing is moved aside; the next save writes
// the carried changes. When nothing could be carried, the saved workbook opens as it was read and the
// status says why the changes were not kept.
PersistenceStep open_saved_after_edits(PersistenceState& state, crdt::Document& doc, SavedWorkbookArrival arrival,
                                       const std::function<std::string()>& fresh_identity);

// The save scheduler: starts a save when the workbook is ready, no job runs, the heads differ from the
// saved heads and at least a whole second has passed since the last failure.
PersistenceStep start_workbook_save(PersistenceState& state, crdt::Document& doc);

// For the window's close: waits for a running job; when the workbook is ready (and not a screenshot) and
// has changes that are not saved, saves them on the calling thread. A load still running is waited for
// and dropped, so a file that was never read is never overwritten.
PersistenceStep save_workbook_on_close(PersistenceState& state, crdt::Document& doc);

}  // namespace sheets::doc
